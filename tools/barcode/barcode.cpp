/*
 * This code writes a frame index into a picture as a band of flat black and white blocks and reads
 * it back. Encode turns the index into 20 bits: white-black start, 16 data bits from the most
 * significant, a parity bit and a white stop. DrawIndexYUV420 paints those bits as video-range
 * luma and sets the band's chroma to neutral. The two readers differ only in how they get a 0..255
 * brightness per pixel. ReadBlocks averages a window in each block, refuses near-grey means and
 * hands the bits to Decode, which checks the start, stop and parity.
 */
#include "barcode.h"

#include <array>
#include <cstring>
#include <stdexcept>
#include <string>

namespace velloran::barcode {
namespace {

// Video-range luma extremes; both stay far outside the dead band when read back.
constexpr uint8_t kLumaBlack = 16;
constexpr uint8_t kLumaWhite = 235;
constexpr uint8_t kChromaNeutral = 128;

constexpr int kDataFirst = 2;
constexpr int kDataBits = 16;
// Data bits fill blocks 2 to 17, so parity lands in block 18 and stop in block 19.
constexpr int kParityBlock = kDataFirst + kDataBits;  // 18
constexpr int kStopBlock = kParityBlock + 1;          // 19
static_assert(kStopBlock + 1 == kBlockCount);

// Sample window inside each block: the middle 8x16 px, clear of the block
// edges where deblocking and ringing smear neighbouring blocks together.
constexpr int kSampleX0 = 4;
constexpr int kSampleX1 = 12;
constexpr int kSampleY0 = 8;
// 8 columns by 16 rows, so each mean is taken over 128 samples.
constexpr int kSampleY1 = 24;

// Means within this distance of mid-grey are not trusted either way.
constexpr int kThreshold = 128;
// Means 105 to 151 are refused, so a smeared or mid-grey block fails the read instead of giving a
// wrong bit.
constexpr int kDeadBand = 24;

using Bits = std::array<bool, kBlockCount>;

Bits Encode(int index) {
  Bits bits{};
  bits[0] = true;
  bits[1] = false;
  int ones = 0;
  for (int i = 0; i < kDataBits; ++i) {
    const bool bit = ((index >> (kDataBits - 1 - i)) & 1) != 0;
    bits[static_cast<size_t>(kDataFirst + i)] = bit;
    ones += bit ? 1 : 0;
  }
  // The parity bit is set when the data has an even number of ones, so data plus parity always has
  // an odd count. For index 5, which has two ones, it is true, giving three.
  bits[kParityBlock] = (ones % 2) == 0;  // odd parity
  bits[kStopBlock] = true;
  return bits;
}

std::optional<int> Decode(const Bits& bits) {
  // Checks the start pattern (white then black) and the white stop before reading any data.
  if (!bits[0] || bits[1] || !bits[kStopBlock]) return std::nullopt;
  int index = 0;
  int ones = 0;
  for (int i = 0; i < kDataBits; ++i) {
    const bool bit = bits[static_cast<size_t>(kDataFirst + i)];
    // Shifts in the bits from the most significant, the reverse of Encode.
    index = (index << 1) | (bit ? 1 : 0);
    ones += bit ? 1 : 0;
  }
  // A single flipped data or parity bit makes the count even and rejects the read.
  if (((ones + (bits[kParityBlock] ? 1 : 0)) % 2) != 1) return std::nullopt;
  return index;
}

// The band needs at least 320x32 pixels; only width and height are checked, not the strides.
bool BandFits(int width, int height) { return width >= kBandWidth && height >= kBandHeight; }

// Reads every block through `sample(x, y)` returning 0..255 brightness.
template <typename Sample>
std::optional<int> ReadBlocks(Sample sample) {
  Bits bits{};
  // Stops at the first doubtful block, so no partial index is ever decoded.
  for (int block = 0; block < kBlockCount; ++block) {
    int sum = 0;
    const int x0 = block * kBlockWidth;
    for (int y = kSampleY0; y < kSampleY1; ++y) {
      for (int x = x0 + kSampleX0; x < x0 + kSampleX1; ++x) sum += sample(x, y);
    }
    // Integer mean, rounded down.
    const int mean = sum / ((kSampleX1 - kSampleX0) * (kSampleY1 - kSampleY0));
    if (mean > kThreshold - kDeadBand && mean < kThreshold + kDeadBand) return std::nullopt;
    // A bit is 1 at 128 and above; with the dead band, only means of 104 or less or 152 or more
    // reach here.
    bits[static_cast<size_t>(block)] = mean >= kThreshold;
  }
  return Decode(bits);
}

}  // namespace

void DrawIndexYUV420(uint8_t* y, int yStride, uint8_t* u, int uStride, uint8_t* v, int vStride, int width, int height,
                     int index) {
  // Validation happens before any byte is written, so a throw leaves the picture untouched.
  if (index < 0 || index > kMaxIndex) {
    throw std::invalid_argument("barcode index out of range: " + std::to_string(index));
  }
  if (!BandFits(width, height)) {
    throw std::invalid_argument("picture too small for the barcode: " + std::to_string(width) + "x" +
                                std::to_string(height));
  }
  const Bits bits = Encode(index);
  for (int row = 0; row < kBandHeight; ++row) {
    uint8_t* line = y + static_cast<ptrdiff_t>(row) * yStride;
    for (int block = 0; block < kBlockCount; ++block) {
      // Each block is kBlockWidth bytes of one luma value, repeated on all 32 rows.
      std::memset(line + block * kBlockWidth, bits[static_cast<size_t>(block)] ? kLumaWhite : kLumaBlack, kBlockWidth);
    }
  }
  // Chroma is half size in both directions: 16 rows of 160 bytes in each of U and V.
  for (int row = 0; row < kBandHeight / 2; ++row) {
    std::memset(u + static_cast<ptrdiff_t>(row) * uStride, kChromaNeutral, kBandWidth / 2);
    std::memset(v + static_cast<ptrdiff_t>(row) * vStride, kChromaNeutral, kBandWidth / 2);
  }
}

std::optional<int> ReadIndexY(const uint8_t* y, int yStride, int width, int height) {
  if (y == nullptr || !BandFits(width, height)) return std::nullopt;
  // Luma is read directly as the brightness.
  return ReadBlocks([&](int x, int row) { return int{y[static_cast<ptrdiff_t>(row) * yStride + x]}; });
}

std::optional<int> ReadIndexBGRA(const uint8_t* bgra, int stride, int width, int height) {
  if (bgra == nullptr || !BandFits(width, height)) return std::nullopt;
  return ReadBlocks([&](int x, int row) {
    // Four bytes per pixel; x is in pixels and stride is in bytes.
    const uint8_t* px = bgra + static_cast<ptrdiff_t>(row) * stride + static_cast<ptrdiff_t>(x) * 4;
    // BT.601 luma weights in 8.8 fixed point (77 + 150 + 29 = 256).
    return (29 * px[0] + 150 * px[1] + 77 * px[2]) >> 8;
  });
}

}  // namespace velloran::barcode
