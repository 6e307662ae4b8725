// The least any tool that reads archive directories must do: walk the tree,
// and for every file open it, read its first 8 KiB and its last 64 KiB, and
// close it. Its time is the floor the program is measured against.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr long kHead = 8 * 1024;
constexpr long kTail = 64 * 1024;

// Unbuffered, so that every read is one read of the file and nothing more.
bool ReadEnds(const std::string& path, std::vector<char>& buffer, unsigned long long& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::setvbuf(f, nullptr, _IONBF, 0);
  bytes += std::fread(buffer.data(), 1, kHead, f);
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long size = std::ftell(f);
    std::fseek(f, size > kTail ? size - kTail : 0, SEEK_SET);
    bytes += std::fread(buffer.data(), 1, kTail, f);
  }
  std::fclose(f);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s TREE\n", argv[0]);
    return 2;
  }
  namespace fs = std::filesystem;
  std::vector<char> buffer(kTail);
  unsigned long long files = 0, bytes = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(argv[1], ec), end; it != end; it.increment(ec)) {
    if (ec) break;
    if (it->is_regular_file(ec) && ReadEnds(it->path().string(), buffer, bytes)) ++files;
  }
  std::printf("%llu files, %llu bytes read\n", files, bytes);
  return 0;
}
