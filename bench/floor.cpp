// The least any tool that reads archive directories must do: walk the tree,
// and for every file open it, read its first 8 KiB and its last 64 KiB, and
// close it. Its time is the floor the program is measured against.
//
//   dalvoren_floor TREE                 read every file, one at a time
//   dalvoren_floor --redate TREE        and set each file's date, as a run
//                                       that re-dates every archive must
//   dalvoren_floor --set SECONDS TREE   only set every file's date to SECONDS
//                                       (Unix time): the benchmark's reset
//                                       between re-dating runs, never timed
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr long kHead = 8 * 1024;
constexpr long kTail = 64 * 1024;

// A different moment on every file, as re-dating from the members gives.
timespec DateFor(unsigned long long n) {
  timespec t{};
  t.tv_sec = 946684800 + static_cast<time_t>(n % 100000) * 60;  // from 1 January 2000 on
  return t;
}

bool SetDate(int fd, const timespec& when) {
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = when;
  return futimens(fd, times) == 0;
}

// Unbuffered, so that every read is one read of the file and nothing more.
bool ReadEnds(const char* path, std::vector<char>& buffer, unsigned long long& bytes, bool redate,
              unsigned long long n) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  std::setvbuf(f, nullptr, _IONBF, 0);
  bytes += std::fread(buffer.data(), 1, kHead, f);
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long size = std::ftell(f);
    std::fseek(f, size > kTail ? size - kTail : 0, SEEK_SET);
    bytes += std::fread(buffer.data(), 1, kTail, f);
  }
  if (redate) SetDate(fileno(f), DateFor(n));
  std::fclose(f);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool redate = false, setOnly = false;
  timespec setTo{};
  int at = 1;
  if (argc == 3 && std::strcmp(argv[1], "--redate") == 0) {
    redate = true;
    at = 2;
  } else if (argc == 4 && std::strcmp(argv[1], "--set") == 0) {
    setOnly = true;
    setTo.tv_sec = static_cast<time_t>(std::strtoll(argv[2], nullptr, 10));
    at = 3;
  } else if (argc != 2) {
    std::fprintf(stderr, "usage: %s [--redate | --set SECONDS] TREE\n", argv[0]);
    return 2;
  }
  namespace fs = std::filesystem;
  std::vector<char> buffer(kTail);
  unsigned long long files = 0, bytes = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(argv[at], ec), end; it != end; it.increment(ec)) {
    if (ec) break;
    if (!it->is_regular_file(ec)) continue;
    if (setOnly) {
      const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0 && SetDate(fd, setTo)) ++files;
      if (fd >= 0) ::close(fd);
    } else if (ReadEnds(it->path().c_str(), buffer, bytes, redate, files)) {
      ++files;
    }
  }
  std::printf("%llu files, %llu bytes read\n", files, bytes);
  return 0;
}
