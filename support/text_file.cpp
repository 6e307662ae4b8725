#include "support/text_file.h"

#include <algorithm>
#include <vector>

#include "support/codepage.h"
#include "support/platform.h"

namespace dv {

int TextFile::Open(const std::string& hostPath) {
  Close();
  int error = 0;
  std::unique_ptr<ByteFile> file = OpenByteFile(hostPath, OpenMode::Read, error);
  if (!file) return error;
  // A text file of this kind is small; a huge one is read no further than
  // this, so a stray file cannot exhaust the memory.
  constexpr int64_t kLargest = 16 << 20;
  const int64_t size = std::min(file->Size(), kLargest);
  std::string bytes(static_cast<size_t>(size > 0 ? size : 0), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const int32_t n = file->Read(reinterpret_cast<uint8_t*>(&bytes[got]),
                                 static_cast<int32_t>(std::min<size_t>(bytes.size() - got, 1 << 20)));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  file->Close();
  error = file->TakeError();
  if (error != 0) return error;
  // The text ends at the first end-of-file mark; what an editor left behind
  // it does not decide how the text before it is read.
  const size_t eof = bytes.find('\x1A');
  if (eof != std::string::npos) bytes.resize(eof);
  text_ = IsMultiByteUtf8(bytes) ? Cp850FromUtf8(bytes) : std::move(bytes);
  pos_ = 0;
  open_ = true;
  return 0;
}

bool TextFile::AtEnd() const { return !open_ || pos_ >= text_.size(); }

std::string TextFile::ReadLine(size_t maxChars) {
  if (AtEnd()) return std::string();
  // CR LF as DOS editors write it, LF alone as Linux editors do, CR alone
  // as ever.
  size_t end = text_.find_first_of("\r\n", pos_);
  if (end == std::string::npos) end = text_.size();
  std::string line = text_.substr(pos_, std::min(end - pos_, maxChars));
  pos_ = end;
  if (pos_ < text_.size() && text_[pos_] == '\r') ++pos_;
  if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
  return line;
}

void TextFile::Close() {
  text_.clear();
  pos_ = 0;
  open_ = false;
}

}  // namespace dv
