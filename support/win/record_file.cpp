// A record file (the journal): made new, never over something that was
// there; a link in its place is not followed.
#include <algorithm>
#include <memory>
#include <string>

#include "support/platform.h"
#include "support/win/host.h"

namespace dv {

namespace {

class WinRecordFile final : public RecordFile {
 public:
  explicit WinRecordFile(HANDLE h) : h_(h) {}
  ~WinRecordFile() override { Close(); }

  int Append(const std::string& bytes) override {
    if (h_ == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
    size_t done = 0;
    while (done < bytes.size()) {
      OVERLAPPED at{};
      const uint64_t offset = static_cast<uint64_t>(size_) + done;
      at.Offset = static_cast<DWORD>(offset);
      at.OffsetHigh = static_cast<DWORD>(offset >> 32);
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
      DWORD written = 0;
      if (!WriteFile(h_, bytes.data() + done, chunk, &written, &at) || written == 0) {
        const int error = written == 0 && GetLastError() == 0 ? ERROR_DISK_FULL : static_cast<int>(GetLastError());
        // A line is there whole or not at all.
        if (done > 0) CutTo(size_);
        return error;
      }
      done += written;
    }
    size_ += static_cast<int64_t>(done);
    return 0;
  }
  int CutTo(int64_t size) override {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    if (!SetFileInformationByHandle(h_, FileEndOfFileInfo, &end, sizeof end)) return static_cast<int>(GetLastError());
    size_ = size;
    return 0;
  }
  int64_t Size() const override { return size_; }
  int Sync() override { return FlushFileBuffers(h_) ? 0 : static_cast<int>(GetLastError()); }
  int Close() override {
    if (h_ == INVALID_HANDLE_VALUE) return 0;
    const HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return CloseHandle(h) ? 0 : static_cast<int>(GetLastError());
  }

 private:
  HANDLE h_;
  int64_t size_ = 0;
};

}  // namespace

bool IsExisting(int error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

std::unique_ptr<RecordFile> CreateRecordFile(const std::string& hostPath, int& error) {
  // CREATE_NEW fails on anything under the name, a link included. Others
  // may read it; the folder's permissions decide who else may.
  const HANDLE h = CreateFileW(host::ApiPath(hostPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = static_cast<int>(GetLastError());
    return nullptr;
  }
  error = 0;
  return std::make_unique<WinRecordFile>(h);
}

}  // namespace dv
