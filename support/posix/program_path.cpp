// The running executable's own path, in program form.
#include <climits>
#include <cstdlib>

#include "support/platform.h"
#include "support/posix/host.h"

namespace dv {

std::string ProgramPath() {
  char* real = realpath("/proc/self/exe", nullptr);
  if (real == nullptr) return std::string();
  std::string path = host::ToProgramText(real);
  std::free(real);
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

}  // namespace dv
