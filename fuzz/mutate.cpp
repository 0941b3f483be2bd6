/*
 * Applies one to four randomly chosen damages in turn to a copy of the bytes, each damage working
 * on the buffer the previous one left, so a truncation to zero leaves the later ones nothing to
 * change. All randomness comes from one mt19937_64 seeded by the caller, and every choice and
 * position is drawn from it in a fixed order, so the same bytes and seed always give the same
 * result and description. Each damage returns a short text of what it did, and Mutate joins these
 * with "; ".
 */
#include "mutate.h"

#include <algorithm>
#include <cstddef>
#include <random>

namespace velloran::fuzz {

namespace {

using TRandom = std::mt19937_64;

// Uniform in [0, n); for n == 0 it returns 0 without drawing, so callers can pass the size of an
// empty buffer.
size_t Below(TRandom& random, size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(random); }

// A chunk length: mostly small, sometimes large.
size_t ChunkLength(TRandom& random, size_t size) {
  // One time in four the cap is a quarter of the buffer, otherwise 512; the max with 1 keeps it
  // nonzero for buffers under 4 bytes. For a 10000-byte buffer the length is 1..2500 or 1..512.
  const size_t cap = std::max<size_t>(1, Below(random, 4) == 0 ? size / 4 : 512);
  return 1 + Below(random, cap);
}

std::string FlipBits(std::vector<uint8_t>& b, TRandom& random) {
  // One to 32 flips, each at a random byte and bit; an empty buffer is left alone but the count is
  // still reported.
  const size_t count = 1 + Below(random, 32);
  for (size_t i = 0; i < count && !b.empty(); ++i)
    b[Below(random, b.size())] ^= static_cast<uint8_t>(1u << Below(random, 8));
  return "flip " + std::to_string(count) + " bits";
}

std::string Truncate(std::vector<uint8_t>& b, TRandom& random) {
  // The new size is anywhere in [0, size], so the buffer may stay whole or become empty.
  b.resize(Below(random, b.size() + 1));
  return "truncate to " + std::to_string(b.size());
}

std::string DuplicateChunk(std::vector<uint8_t>& b, TRandom& random) {
  if (b.empty()) return "duplicate nothing";
  const size_t at = Below(random, b.size());
  // Clipped so the chunk ends inside the buffer.
  const size_t length = std::min(ChunkLength(random, b.size()), b.size() - at);
  const size_t to = Below(random, b.size() + 1);
  // The chunk is copied out first because inserting into b can invalidate iterators into b.
  const std::vector<uint8_t> chunk(b.begin() + static_cast<std::ptrdiff_t>(at),
                                   b.begin() + static_cast<std::ptrdiff_t>(at + length));
  b.insert(b.begin() + static_cast<std::ptrdiff_t>(to), chunk.begin(), chunk.end());
  return "duplicate " + std::to_string(length) + "@" + std::to_string(at) + " to " + std::to_string(to);
}

std::string SwapChunks(std::vector<uint8_t>& b, TRandom& random) {
  // At most half the buffer, so two chunks that do not overlap always fit; a buffer of one byte
  // gives length 0.
  const size_t length = std::min(ChunkLength(random, b.size()), b.size() / 2);
  if (length == 0) return "swap nothing";
  const size_t first = Below(random, b.size() - 2 * length + 1);
  // The second chunk starts at or after the end of the first. For size 10 and length 3, first is
  // 0..4; with first 2, second is 5..7 and ends by 10.
  const size_t second = first + length + Below(random, b.size() - first - 2 * length + 1);
  std::swap_ranges(b.begin() + static_cast<std::ptrdiff_t>(first),
                   b.begin() + static_cast<std::ptrdiff_t>(first + length),
                   b.begin() + static_cast<std::ptrdiff_t>(second));
  return "swap " + std::to_string(length) + "@" + std::to_string(first) + "," + std::to_string(second);
}

std::string ZeroRange(std::vector<uint8_t>& b, TRandom& random) {
  if (b.empty()) return "zero nothing";
  const size_t at = Below(random, b.size());
  const size_t length = std::min(ChunkLength(random, b.size()), b.size() - at);
  std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(at), length, uint8_t{0});
  return "zero " + std::to_string(length) + "@" + std::to_string(at);
}

}  // namespace

TMutation Mutate(const std::vector<uint8_t>& original, uint64_t seed) {
  TRandom random(seed);
  TMutation result{original, {}};
  using TDamage = std::string (*)(std::vector<uint8_t>&, TRandom&);
  // FlipBits is listed twice, so it is picked about twice as often as each other damage.
  static constexpr TDamage kDamages[] = {FlipBits, FlipBits, Truncate, DuplicateChunk, SwapChunks, ZeroRange};
  const size_t count = 1 + Below(random, 4);
  for (size_t i = 0; i < count; ++i) {
    if (!result.Description.empty()) result.Description += "; ";
    result.Description += kDamages[Below(random, std::size(kDamages))](result.Bytes, random);
  }
  return result;
}

}  // namespace velloran::fuzz
