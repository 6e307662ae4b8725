#pragma once
// A fresh folder below the system's temporary folder, removed with all it
// holds when the test ends; and the zone of the run set for one test.
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "testkit/files.h"

namespace dv {
namespace testing_support {

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
      path_ = (base / ("dv-test-" + std::to_string(rd()))).string();
      if (std::filesystem::create_directory(path_)) break;
    }
  }
  ~TempDir() {
    std::error_code ec;
    // Read-only folders made by a test must not stop the clean-up.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_symlink(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string Path(const std::string& relative) const { return path_ + "/" + relative; }

  std::string File(const std::string& relative, const std::string& bytes = std::string()) const {
    const std::string p = Path(relative);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  std::string Dir(const std::string& relative) const {
    const std::string p = Path(relative);
    std::filesystem::create_directories(p);
    return p;
  }

 private:
  std::string path_;
};

using ScopedTz = testkit::ScopedZone;

}  // namespace testing_support
}  // namespace dv
