#include "testkit/files.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace dv::testkit {

namespace fs = std::filesystem;

// A name no other test and no other run has: create_directory refuses one
// that exists, so two runs can never share a folder.
TempFolder::TempFolder() {
  static std::random_device seed;
  static std::mt19937_64 pick(seed());
  const fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "dalvoren-%012llx",
                  static_cast<unsigned long long>(pick() & 0xFFFFFFFFFFFFull));
    std::error_code ec;
    if (fs::create_directory(base / name, ec)) {
      path_ = base / name;
      return;
    }
  }
  throw std::runtime_error("no temporary folder could be made");
}

#ifdef _WIN32
namespace {

// Removes a tree by its "\\?\" path, so that one deeper than the old path
// limit goes too (the runtime's removal stops there); read-only entries are
// made writable first, and a link or junction is removed, not entered.
void RemoveTree(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    DeleteFileW(path.c_str());
    return;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") RemoveTree(path + L"\\" + name);
      } while (FindNextFileW(search, &found));
      FindClose(search);
    }
  }
  RemoveDirectoryW(path.c_str());
}

}  // namespace

TempFolder::~TempFolder() { RemoveTree(L"\\\\?\\" + fs::absolute(path_).wstring()); }
#else
TempFolder::~TempFolder() {
  std::error_code ec;
  // Read-only folders cannot be emptied by an unprivileged user: open them up.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}
#endif

fs::path TempFolder::Write(const std::string& relative, const std::string& content) const {
  const fs::path file = path_ / fs::u8path(relative);  // UTF-8 names on every host
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + file.u8string());
  return file;
}

fs::path TempFolder::MakeDir(const std::string& relative) const {
  const fs::path dir = path_ / fs::u8path(relative);
  fs::create_directories(dir);
  return dir;
}

std::string ProgramForm(const fs::path& hostPath) { return Backslashed(hostPath.string()); }

std::vector<uint8_t> ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#ifdef _WIN32
void SetEnvironment(const char* name, const std::string& value) { _putenv_s(name, value.c_str()); }

// Windows takes the zone once, at the start of the process: a test that
// needs one is registered in CTest with ENVIRONMENT TZ=... (tests named
// *InBerlin* with Europe/Berlin, all others with UTC).
// Berlin's present rule written out, for tests of recent dates.
ScopedZone::ScopedZone(const char* zone) {
  const char* run = std::getenv("TZ");
  const std::string wanted = std::string(zone) == "CET-1CEST,M3.5.0,M10.5.0/3" ? "Europe/Berlin" : zone;
  if (run == nullptr || wanted != run)
    ADD_FAILURE() << "this test needs the zone " << zone << " set when the test program starts";
}

ScopedZone::~ScopedZone() = default;
#else
void SetEnvironment(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

ScopedZone::ScopedZone(const char* zone) {
  // The old value is copied because setenv may invalidate the pointer; had_ tells an unset TZ from
  // an empty one.
  if (const char* old = std::getenv("TZ")) {
    had_ = true;
    old_ = old;
  }
  setenv("TZ", zone, 1);
  tzset();
}

ScopedZone::~ScopedZone() {
  if (had_)
    setenv("TZ", old_.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

#endif

}  // namespace dv::testkit
