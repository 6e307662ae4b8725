#pragma once
// Damaged copies of real archives, for the tests that every walk ends and
// reads nothing outside its buffer.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dv::testkit {

// Calls `use` with every truncation of `whole` (from empty to whole), then
// with `rounds` copies in which one to four bytes were overwritten at random.
void ForEachDamagedCopy(const std::vector<uint8_t>& whole, uint32_t seed, int rounds,
                        const std::function<void(const std::vector<uint8_t>&)>& use);

// Calls `use` with the bytes of every regular file below `dir` except the
// GPL-licensed sample set; returns how many there were.
int ForEachCorpusFile(const std::string& dir, const std::function<void(const std::vector<uint8_t>&)>& use);

}  // namespace dv::testkit
