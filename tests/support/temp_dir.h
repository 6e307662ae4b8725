#pragma once
// A fresh folder below the system's temporary folder, removed with all it
// holds when the test ends; and the zone of the run set for one test.
#include <string>

#include "testkit/files.h"

namespace dv {
namespace testing_support {

// The shared temporary folder with the path as text, as these tests use it.
class TempDir {
 public:
  const std::string& Path() const { return path_; }
  std::string Path(const std::string& relative) const { return path_ + "/" + relative; }
  std::string File(const std::string& relative, const std::string& bytes = std::string()) const {
    return folder_.Write(relative, bytes).string();
  }
  std::string Dir(const std::string& relative) const { return folder_.MakeDir(relative).string(); }

 private:
  testkit::TempFolder folder_;
  std::string path_ = folder_.Path().string();
};

using ScopedTz = testkit::ScopedZone;

}  // namespace testing_support
}  // namespace dv
