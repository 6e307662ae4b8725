#pragma once
#include <cstdint>
#include <string>

#include "formats/line_sink.h"
#include "formats/member_rules.h"
#include "support/packed_date.h"

namespace dv {

constexpr int32_t kReadBufferSize = 8192;

// The block through which detection and every scanner read. One lives for
// the whole run. Every read leaves zero behind the bytes it delivered (see
// ByteFile::Read), and a scanner looks only at bytes its own reads put
// there, so no scan ever sees what an earlier read or file left.
struct ScanBuffer {
  uint8_t Bytes[kReadBufferSize] = {};
};

// What the scan of one file found.
struct ArchiveScan {
  uint32_t FileCount = 0;  // wider than 16 bits: a wrap would read as "no files"
  uint32_t DirCount = 0;
  bool FormatError = false;
  std::string NewestName;  // normalised, at most 80 characters
  PackedDateTime NewestDate = 0;
  // Where the archive lies in the file.
  int64_t StartOffset = 0;
  bool SelfExtracting = false;  // the report's "-EXE"
  bool SfxMarker = false;
  // The file is a program (a DOS or Windows header, ELF, a script, a file
  // named .COM): an archive may lie anywhere behind its code.
  bool ProgramPrefix = false;
  // A program whose headers name no place for an archive (a Windows
  // program, among others): only the search behind the prefix looks.
  bool StartUnknown = false;
  // A ZIP found by its end record behind a prefix: the file may be
  // something else that carries a ZIP, so it is never a suspect.
  bool ZipBehindPrefix = false;
  int32_t BytesRead = 0;  // what the last read of the detection delivered
};

// Everything the detection, a scanner and the member steps work with for
// one file; nothing else reaches them.
struct ScanContext {
  uint8_t* Buffer;  // kReadBufferSize bytes, a ScanBuffer's
  LineSink* Out;
  MemberRules Rules;
  ArchiveScan Scan;
  // The file's name ends in .COM: a DOS program, though it has no header.
  bool NamedAsComProgram = false;
};

}  // namespace dv
