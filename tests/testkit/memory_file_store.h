#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "support/platform.h"

namespace dv {

// Files held in memory under their host paths: the stand-in for the host's
// files, so that the handling of whole files runs without a file system.
// Files are views of bytes that must outlive the store; writing through an
// opened file never changes them.
class MemoryFileStore : public FileStore {
 public:
  struct File {
    const uint8_t* Data = nullptr;
    size_t Size = 0;
    uint8_t Attr = 0;
    PackedDateTime LastWrite = 0;  // set when a file opened from here is re-dated
  };

  void AddView(const std::string& hostPath, const uint8_t* data, size_t size, uint8_t attr = 0x20);
  void Clear() { files_.clear(); }
  const File* Find(const std::string& hostPath) const;

  std::unique_ptr<ByteFile> Open(const std::string& hostPath, OpenMode mode, int& error) override;

 private:
  std::map<std::string, File> files_;
};

}  // namespace dv
