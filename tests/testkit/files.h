#pragma once
// Small things many tests need: a temporary folder, a file's bytes, and the
// zone of the run set for one test.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace dv::testkit {

// A fresh folder below the system's temporary directory, removed with all
// its content (read-only entries included) when the object goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // The host path of an entry below the folder, as text.
  std::string HostOf(const std::string& relative) const { return (path_ / relative).string(); }
  // Creates a file (and its parent folders) below the folder.
  std::filesystem::path Write(const std::string& relative, const std::string& content = "") const;
  std::filesystem::path MakeDir(const std::string& relative) const;

 private:
  std::filesystem::path path_;
};

// The program-form text of a host path: /tmp/a/b is \tmp\a\b.
std::string ProgramForm(const std::filesystem::path& hostPath);

// The whole file; empty when it cannot be read.
std::vector<uint8_t> ReadBytes(const std::filesystem::path& file);
std::string ReadText(const std::filesystem::path& file);

// Sets a variable of this process's environment, which programs it starts
// inherit.
void SetEnvironment(const char* name, const std::string& value);

// Every '/' turned into '\'.
inline std::string Backslashed(std::string s) {
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

// Sets TZ (and tzset) while it lives, then puts the old value back.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone);
  ~ScopedZone();
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

}  // namespace dv::testkit
