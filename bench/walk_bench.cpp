// How fast the walk goes: builds a tree of folders full of files (or takes
// an existing one) and walks it with /S, counting what the handler gets.
//
//   walk_bench                 100,000 files in 1,000 folders, made and removed
//   walk_bench FOLDERS FILES   another size
//   walk_bench --tree DIR      an existing tree, left as it is
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/walk.h"
#include "support/platform.h"

namespace fs = std::filesystem;

namespace {

long handed = 0;
void Count(const std::string&, const dv::DirEntry&) { ++handed; }

// Folders spread over two levels, as archive collections are.
void MakeTree(const fs::path& root, int folders, int files) {
  for (int f = 0; f < folders; ++f) {
    const fs::path dir = root / ("GROUP" + std::to_string(f % 10)) / ("folder" + std::to_string(f));
    fs::create_directories(dir);
    for (int i = 0; i < files; ++i) std::ofstream(dir / ("file" + std::to_string(i) + ".zip"));
  }
}

std::string ProgramForm(const fs::path& p) {
  std::string text = fs::absolute(p).string();
  for (char& c : text)
    if (c == '/') c = '\\';
  return text + "\\";
}

}  // namespace

int main(int argc, char** argv) {
  dv::StartPlatform(1, argv);
  int folders = 1000, files = 100;
  fs::path root;
  bool made = false;
  if (argc == 3 && std::string(argv[1]) == "--tree") {
    root = argv[2];
  } else {
    if (argc == 3) {
      folders = std::atoi(argv[1]);
      files = std::atoi(argv[2]);
    }
    root = fs::temp_directory_path() / ("dalvoren-walk-bench-" + std::to_string(std::time(nullptr)));
    std::printf("making %d folders of %d files in %s\n", folders, files, root.c_str());
    MakeTree(root, folders, files);
    made = true;
  }

  const std::clock_t cpu0 = std::clock();
  const auto wall0 = std::chrono::steady_clock::now();
  dv::WalkDirectory(ProgramForm(root), "*.*", true, Count);
  const double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  std::printf("%ld files handed over: %.3f s CPU, %.3f s wall, %.2f us CPU per file\n", handed,
              cpu, wall, handed ? cpu * 1e6 / static_cast<double>(handed) : 0.0);

  if (made) fs::remove_all(root);
  return 0;
}
