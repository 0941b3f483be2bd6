#pragma once
// Damages a copy of a media file the ways storage and transfers do: bit flips, truncation,
// duplicated and swapped chunks, zeroed ranges. Reproducible from the seed.
#include <cstdint>
#include <string>
#include <vector>

namespace velloran::fuzz {

struct TMutation {
  std::vector<uint8_t> Bytes;
  std::string Description;  // e.g. "flip 12 bits; zero 4096@1200"
};

// One to four damages applied to a copy of `original`.
TMutation Mutate(const std::vector<uint8_t>& original, uint64_t seed);

}  // namespace velloran::fuzz
