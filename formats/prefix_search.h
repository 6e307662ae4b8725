#pragma once
#include <cstdint>

#include "formats/format_table.h"
#include "formats/scan_context.h"
#include "support/byte_file.h"

namespace dv {

// An archive behind a prefix, looked for when nothing was recognised where
// the detection said the archive begins. Behind a program (ctx.Scan's
// ProgramPrefix) the first MiB is searched for an archive of a table row
// with a validator (RAR 1.5 to 4, ARJ, LZH) whose signature stands there and
// whose validator accepts it, the first in file order; then,
// behind anything, a ZIP is located by its end record within the file's
// last 64 KiB, its start corrected by the bytes in front of it. True sets
// `format`, ctx.Scan.StartOffset, SelfExtracting (behind a program) and
// ZipBehindPrefix (for a ZIP). Every read is bounded; the file's bytes and
// ctx.Buffer are left alone.
bool FindArchiveBehindPrefix(ByteFile& archive, ScanContext& ctx, int64_t fileSize, const ArchiveFormat*& format);

}  // namespace dv
