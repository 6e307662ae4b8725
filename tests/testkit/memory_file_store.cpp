#include "testkit/memory_file_store.h"

#include "testkit/memory_byte_file.h"

namespace dv {

namespace {

constexpr int kErrNotFound = 2;
constexpr int kErrAccess = 13;

// A memory file that hands a new last-write date back to its entry.
class StoredFile : public MemoryByteFile {
 public:
  // A write makes the memory file take a private copy first, so the bytes
  // the entry views are never changed.
  explicit StoredFile(MemoryFileStore::File& entry) : MemoryByteFile(entry.Data, entry.Size), entry_(entry) {}
  int SetLastWrite(PackedDateTime when) override {
    const int error = MemoryByteFile::SetLastWrite(when);
    if (error == 0) entry_.LastWrite = when;
    return error;
  }

 private:
  MemoryFileStore::File& entry_;
};

}  // namespace

void MemoryFileStore::AddView(const std::string& hostPath, const uint8_t* data, size_t size, uint8_t attr) {
  File& f = files_[hostPath];
  f.Data = data;
  f.Size = size;
  f.Attr = attr;
  f.LastWrite = 0;
}

const MemoryFileStore::File* MemoryFileStore::Find(const std::string& hostPath) const {
  const auto it = files_.find(hostPath);
  return it == files_.end() ? nullptr : &it->second;
}

std::unique_ptr<ByteFile> MemoryFileStore::Open(const std::string& hostPath, OpenMode mode, int& error) {
  const auto it = files_.find(hostPath);
  if (it == files_.end()) {
    error = kErrNotFound;
    return nullptr;
  }
  File& f = it->second;
  if (mode != OpenMode::Read && (f.Attr & kAttrReadOnly)) {
    error = kErrAccess;
    return nullptr;
  }
  error = 0;
  if (mode == OpenMode::Create) {
    error = kErrAccess;  // the store holds only the files it was given
    return nullptr;
  }
  return std::make_unique<StoredFile>(f);
}

}  // namespace dv
