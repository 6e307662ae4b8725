// The running executable's own path, in program form.
#include <vector>

#include "support/platform.h"
#include "support/win/host.h"

namespace dv {

std::string ProgramPath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::string();
    if (n < buffer.size()) {
      // The program form is the one a user types: no "\\?\" before it.
      return host::ProgramTextOf(host::FullPath(host::Wtf8FromWide(buffer.data(), n)));
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace dv
