#pragma once
// Frame-index barcode: a row of solid black/white blocks in the top-left
// corner of a picture, written by the fixture generator and read back by tests.
//
// Layout (one block = 16x32 px, block k covers x in [16k, 16k+16), y in [0, 32)):
//   blocks 0-1   start pattern: white, black
//   blocks 2-17  index bits, most significant first (white = 1)
//   block  18    odd parity over the 16 index bits
//   block  19    stop pattern: white
// The band is 320x32 px, so it survives cropping the right edge of any picture
// at least 320 px wide. Blocks sit on the 16 px macroblock grid so lossy codecs
// keep them flat; readers sample the middle of each block.
#include <cstdint>
#include <optional>

namespace velloran::barcode {

inline constexpr int kBlockWidth = 16;
inline constexpr int kBlockCount = 20;
inline constexpr int kBandWidth = kBlockWidth * kBlockCount;  // 320
inline constexpr int kBandHeight = 32;
inline constexpr int kMaxIndex = 0xFFFF;

// Draws `index` (0..kMaxIndex) into the band of a YUV 4:2:0 picture (chroma
// planes at half resolution, rounded up) with video-range luma 16/235 and
// neutral chroma. Throws std::invalid_argument if the index is out of range or
// the picture is smaller than kBandWidth x kBandHeight.
void DrawIndexYUV420(uint8_t* y, int yStride, uint8_t* u, int uStride, uint8_t* v, int vStride, int width, int height,
                     int index);

// Reads the index back from a luma plane. nullopt when the picture is too small,
// a block is too close to mid-grey to call, or the start/stop pattern or the
// parity does not match.
std::optional<int> ReadIndexY(const uint8_t* y, int yStride, int width, int height);

// Same for a packed B,G,R,A picture (stride in bytes); decides on luma computed
// from the colour channels, so full- and video-range conversions both read.
std::optional<int> ReadIndexBGRA(const uint8_t* bgra, int stride, int width, int height);

}  // namespace velloran::barcode
