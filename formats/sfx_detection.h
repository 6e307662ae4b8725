#pragma once
#include <cstdint>

#include "formats/scan_context.h"
#include "support/byte_file.h"

namespace dv {

// Finds where the archive data of a file begin (0 unless the file is a DOS,
// NE, LE or LX executable) and leaves the bytes read there in ctx.Buffer.
// False: the file is not to be examined. Sets SelfExtracting, SfxMarker,
// ProgramPrefix, StartUnknown and BytesRead of ctx.Scan; a program whose
// headers name no start (a Windows program) starts at 0 with StartUnknown.
// The file is positioned at its start.
bool DetectSfx(ByteFile& archive, ScanContext& ctx, int64_t& startOffset);

}  // namespace dv
