#pragma once
#include <cstddef>
#include <cstdint>

#include "formats/sevenzip_reader.h"

// A 7z "streams info": where the packed streams lie, the folders of coders
// that unpack them, and how a folder's output divides into files. The walk
// of the headers reads it to step over it, and an encoded header is one.
namespace dv {

// What the walk needs of it: the first packed stream and the first folder
// (all an encoded header has), and whether any folder is encrypted.
struct StreamsSummary {
  uint64_t PackPosition = 0;  // from the end of the signature header
  uint64_t PackStreams = 0;
  uint64_t FirstPackSize = 0;
  uint64_t Folders = 0;
  // The first folder.
  uint64_t Coders = 0;
  bool SimpleCoder = false;   // one input, one output
  const uint8_t* MethodId = nullptr;
  size_t MethodIdSize = 0;
  const uint8_t* Properties = nullptr;
  size_t PropertiesSize = 0;
  uint64_t FolderPackStreams = 0;
  uint64_t UnpackSize = 0;  // of its final output
  bool HasCrc = false;
  uint32_t Crc = 0;
  // Some coder of some folder is 7-Zip's AES.
  bool Encrypted = false;
};

// Reads a streams info at the reader, up to and with its end mark. False:
// the bytes break its rules (the reader's position is then undefined).
bool ReadStreamsInfo(SevenZipReader& r, StreamsSummary& summary);

}  // namespace dv
