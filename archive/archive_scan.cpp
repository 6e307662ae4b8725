/*
 * Shared scan state; a reset leaves NewestName, StartOffset and the self-extractor fields
 * untouched.
 */
#include "archive/archive_scan.h"

namespace dv {

uint8_t ReadBuffer[kReadBufferSize];
ArchiveScan Scan;

void ResetScan() {
  Scan.FileCount = 0;
  Scan.DirCount = 0;
  Scan.FormatError = false;
  Scan.NewestDate = 0;
}

}  // namespace dv
