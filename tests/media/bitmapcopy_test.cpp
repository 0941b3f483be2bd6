/*
 * Tests copies between tightly packed buffers of 4 bytes per pixel and TAVMemoryBitmap, whose rows
 * can be wider than their pixels. Pattern makes deterministic bytes, and Packed reads a bitmap
 * back tightly so the results compare as plain vectors. It also checks CopyDataFromBitmap's size
 * checks, the clipping to a smaller bitmap, and SetOpaqueAlpha over both row directions.
 */
#include "bitmapcopy.h"

#include <gtest/gtest.h>

#include <vector>

#include "averror.h"

namespace velloran {
namespace {

std::vector<uint8_t> Pattern(int width, int height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width * height * 4));
  // Byte i holds (i * 7 + 3) mod 256, so neighbouring bytes differ and a shifted row or pixel
  // shows up.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + 3);
  return pixels;
}

std::vector<uint8_t> Packed(TAVMemoryBitmap& bitmap) {
  std::vector<uint8_t> out(static_cast<size_t>(bitmap.Width() * bitmap.Height() * 4));
  CopyBitmapToBuffer(out.data(), bitmap, out.size());
  return out;
}

TEST(BitmapCopy, CopyDataToAnEmptyBitmapResizesItFirst) {
  auto pixels = Pattern(5, 3);
  TAVBitmap source(pixels.data(), 5, 3);
  TAVMemoryBitmap bitmap;
  source.CopyDataToBitmap(bitmap);
  EXPECT_EQ(bitmap.Width(), 5);
  EXPECT_EQ(bitmap.Height(), 3);
  EXPECT_EQ(Packed(bitmap), pixels);
}

TEST(BitmapCopy, PaddedAndTightPitchesCarryTheSamePixels) {
  auto pixels = Pattern(7, 4);
  TAVMemoryBitmap tight(7, 4), padded(7, 4, 12);
  CopyBufferToBitmap(pixels.data(), tight, 7, 4);
  CopyBufferToBitmap(pixels.data(), padded, 7, 4);
  EXPECT_EQ(Packed(tight), pixels);
  EXPECT_EQ(Packed(padded), pixels);
  // Byte 28 of the source is the first byte of its second 7-pixel row. The padded bitmap must
  // start its second row with it.
  EXPECT_EQ(padded.Row(1)[0], pixels[7 * 4]) << "second row starts after the padding";
}

TEST(BitmapCopy, CopyDataFromBitmapChecksWidthBeforeHeight) {
  std::vector<uint8_t> buffer(4 * 4 * 4, 0xAB);
  TAVBitmap target(buffer.data(), 4, 4);
  struct Case {
    int width, height;
    const char* error;
  } cases[] = {{3, 3, "Bitmap Width incorrect"}, {3, 4, "Bitmap Width incorrect"}, {4, 5, "Bitmap Height incorrect"}};
  for (const auto& c : cases) {
    TAVMemoryBitmap bitmap(c.width, c.height);
    try {
      target.CopyDataFromBitmap(bitmap);
      ADD_FAILURE() << "no error for " << c.width << "x" << c.height;
    } catch (const EAVError& error) {
      EXPECT_STREQ(error.what(), c.error);
    }
  }
  EXPECT_EQ(buffer, std::vector<uint8_t>(4 * 4 * 4, 0xAB)) << "buffer untouched";

  TAVMemoryBitmap match(4, 4, 8);
  auto pixels = Pattern(4, 4);
  CopyBufferToBitmap(pixels.data(), match, 4, 4);
  target.CopyDataFromBitmap(match);
  EXPECT_EQ(buffer, pixels);
}

TEST(BitmapCopy, NothingIsCopiedWhenTheBitmapCannotBeMapped) {
  auto pixels = Pattern(2, 2);
  TAVMemoryBitmap empty;
  // A default bitmap cannot be mapped, so both directions copy nothing and the output keeps its
  // 0x11 bytes.
  CopyBufferToBitmap(pixels.data(), empty, 2, 2);
  std::vector<uint8_t> out(16, 0x11);
  CopyBitmapToBuffer(out.data(), empty, out.size());
  EXPECT_EQ(out, std::vector<uint8_t>(16, 0x11));
}

TEST(BitmapCopy, NeverWritesOutsideASmallerBitmap) {
  auto pixels = Pattern(8, 8);
  TAVMemoryBitmap small(4, 2);
  CopyBufferToBitmap(pixels.data(), small, 8, 8);  // ASan reports any overrun
  // The copy clips to 4x2, but the source row stride stays 8 pixels. The second bitmap row must
  // therefore start at source byte 32.
  EXPECT_EQ(small.Row(1)[0], pixels[8 * 4]);
}

TEST(OpaqueAlpha, SetsAlphaOverTheSameBlockForEitherRowDirection) {
  // Each row is 16 bytes: 12 bytes for 3 pixels plus 4 of padding. With the negated pitch the same
  // four rows must get alpha 255, on byte 3 of each pixel only, and the padding must stay 0.
  const int width = 3, rows = 4, pitch = width * 4 + 4;
  for (int direction : {1, -1}) {
    std::vector<uint8_t> block(static_cast<size_t>(pitch * rows), 0);
    SetOpaqueAlpha(block.data(), width, rows, direction * pitch);
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < pitch; ++x) {
        const bool alpha = x < width * 4 && x % 4 == 3;
        EXPECT_EQ(block[static_cast<size_t>(y * pitch + x)], alpha ? 255 : 0) << direction << " " << y << " " << x;
      }
  }
}

TEST(OpaqueAlpha, ZeroRowsOrPixelsChangeNothing) {
  std::vector<uint8_t> block(64, 0);
  // A zero width or zero row count must leave the block all zero.
  SetOpaqueAlpha(block.data(), 0, 4, 16);
  SetOpaqueAlpha(block.data(), 4, 0, 16);
  EXPECT_EQ(block, std::vector<uint8_t>(64, 0));
}

}  // namespace
}  // namespace velloran
