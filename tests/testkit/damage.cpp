/*
 * Hands archive bytes to a caller's function, either broken variants of one buffer or the files of
 * a folder tree. The variants depend only on the buffer, the seed and the number of rounds, so a
 * failing case can be produced again.
 */
#include "testkit/damage.h"

#include <filesystem>
#include <random>

#include "testkit/files.h"

namespace dv::testkit {

void ForEachDamagedCopy(const std::vector<uint8_t>& whole, uint32_t seed, int rounds,
                        const std::function<void(const std::vector<uint8_t>&)>& use) {
  for (size_t cut = 0; cut <= whole.size(); ++cut)
    use(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(cut)));
  // An empty buffer has no byte to overwrite, and the modulo below would divide by zero.
  if (whole.empty()) return;
  std::mt19937 random(seed);
  for (int round = 0; round < rounds; ++round) {
    std::vector<uint8_t> bytes = whole;
    // Rounds 0 to 3 overwrite 1 to 4 bytes, then the count starts again at 1. Places may coincide.
    for (int flips = 1 + round % 4; flips > 0; --flips)
      bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
    use(bytes);
  }
}

int ForEachCorpusFile(const std::string& dir, const std::function<void(const std::vector<uint8_t>&)>& use) {
  int seen = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string path = entry.path().string();
    if (!entry.is_regular_file() || path.find("/patool/") != std::string::npos) continue;
    use(ReadBytes(entry.path()));
    ++seen;
  }
  return seen;
}

}  // namespace dv::testkit
