#pragma once
// Small things many tests need: a file's bytes, and the zone of the run set
// for one test.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace dv::testkit {

// The whole file; empty when it cannot be read.
std::vector<uint8_t> ReadBytes(const std::filesystem::path& file);
std::string ReadText(const std::filesystem::path& file);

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
