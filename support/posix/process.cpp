// The process: start and end, arguments, environment, memory figure and the
// current directory.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/console_sink.h"
#include "support/end_hook.h"
#include "support/platform.h"
#include "support/posix/host.h"

namespace dv {

namespace {

std::vector<std::string> arguments;
std::vector<HostWord> hostArguments;

// Descriptors 0 to 2 that are closed are opened on /dev/null, so that no
// file the run opens can become standard output and take console text.
void FillStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one: those below are open by now.
    if (open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) std::_Exit(127);
  }
}

}  // namespace

void StartPlatform(int argc, char** argv) {
  FillStandardDescriptors();
  std::setlocale(LC_CTYPE, "");
  host::ChooseCharset();
  host::StartOutput();
  host::StartTerminal();
  // The shell has split the command line already: each argument is one
  // word, blanks and all.
  arguments.clear();
  hostArguments.clear();
  for (int i = 1; i < argc; ++i) {
    hostArguments.push_back({argv[i], arguments.size(), 1});
    arguments.push_back(host::ToProgramText(argv[i]));
  }
}

void EndProcess(int exitCode) {
  host::CallEndHook();
  FlushOutput();
  host::RestoreTerminal();
  // A report that never arrived is a failure, as for any tool that writes.
  std::exit(exitCode == 0 && host::OutputLost() ? 1 : exitCode);
}

const std::vector<std::string>& Arguments() { return arguments; }

const std::vector<HostWord>& HostArguments() { return hostArguments; }

bool ArgumentsAreShellWords() { return true; }

std::string GetEnv(const std::string& name) {
  const char* value = std::getenv(host::ToHostText(name).c_str());
  return value == nullptr ? std::string() : host::ToProgramText(value);
}

int64_t FreeMemory() {
  if (std::FILE* f = std::fopen("/proc/meminfo", "re")) {
    char line[128];
    long long kib = -1;
    while (std::fgets(line, sizeof line, f) != nullptr) {
      if (std::sscanf(line, "MemAvailable: %lld kB", &kib) == 1) break;
    }
    std::fclose(f);
    if (kib >= 0) return static_cast<int64_t>(kib) * 1024;
  }
  const long pages = sysconf(_SC_AVPHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0) return static_cast<int64_t>(pages) * pageSize;
  return INT64_MAX;  // the host cannot tell: assume plenty
}

std::string CurrentDirOfDrive(int drive) {
  std::string result(1, static_cast<char>('A' + drive - 1));
  result += ":\\";
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return result;  // no current directory: show the root
    buffer.resize(buffer.size() * 2);
  }
  std::string below = host::ToProgramText(buffer.data());
  size_t start = 0;
  while (start < below.size() && below[start] == '/') ++start;
  for (size_t i = start; i < below.size(); ++i) {
    result += below[i] == '/' ? '\\' : below[i];
  }
  return result;
}

}  // namespace dv
