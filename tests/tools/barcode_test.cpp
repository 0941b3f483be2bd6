/*
 * Exercises a block barcode that writes a frame index into a band in the top-left of a YUV 4:2:0
 * picture and reads it back. The Picture helper owns padded planes with a patterned background.
 * Draw writes the code through DrawIndexYUV420, and Read decodes the luma plane with ReadIndexY.
 * Round trips also convert the picture to BGRA through swscale and decode it with ReadIndexBGRA.
 * The other tests weaken the signal, damage single blocks, check which bytes Draw touches, and
 * check that bad indexes, small pictures and unmarked pictures are refused.
 */
#include "barcode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "avhandles.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace velloran::barcode {
namespace {

// A YUV 4:2:0 picture with padded strides and a busy background, so reads
// that stray outside the blocks or ignore the stride go wrong.
struct Picture {
  // Pads each luma row by 24 bytes and each chroma row by 8. For w = 321, the chroma width rounds
  // up to 161, so cStride = 169.
  Picture(int w, int h) : width(w), height(h), yStride(w + 24), cStride((w + 1) / 2 + 8) {
    y.resize(static_cast<size_t>(yStride) * static_cast<size_t>(h));
    u.resize(static_cast<size_t>(cStride) * static_cast<size_t>((h + 1) / 2));
    v.resize(u.size());
    // Each plane gets a different modulus, so neighbouring bytes, rows and planes all differ and
    // no region looks like a flat block.
    for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<uint8_t>((i * 37) % 251);
    for (size_t i = 0; i < u.size(); ++i) u[i] = static_cast<uint8_t>((i * 11) % 241);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>((i * 7) % 239);
  }
  void Draw(int index) {
    DrawIndexYUV420(y.data(), yStride, u.data(), cStride, v.data(), cStride, width, height, index);
  }
  std::optional<int> Read() const { return ReadIndexY(y.data(), yStride, width, height); }
  // Indexes by yStride rather than width, so callers address the real row layout, padding
  // included.
  uint8_t& Luma(int x, int row) { return y[static_cast<size_t>(row * yStride + x)]; }
  // Sets the whole of block `k` to `value`.
  void FillBlock(int k, uint8_t value) {
    // Block k covers columns k*kBlockWidth up to, but not including, (k+1)*kBlockWidth, on every
    // row of the band.
    for (int row = 0; row < kBandHeight; ++row) {
      for (int x = 0; x < kBlockWidth; ++x) Luma(k * kBlockWidth + x, row) = value;
    }
  }

  int width, height, yStride, cStride;
  std::vector<uint8_t> y, u, v;
};

// Converts with swscale, as the engine does, into a BGRA buffer of the full width.
std::vector<uint8_t> ToBGRA(const Picture& pic, int& stride) {
  PSwsContext sws(sws_getContext(pic.width, pic.height, AV_PIX_FMT_YUV420P, pic.width, pic.height, AV_PIX_FMT_BGRA,
                                 SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!sws) throw std::runtime_error("sws_getContext failed");
  stride = pic.width * 4;
  std::vector<uint8_t> out(static_cast<size_t>(stride) * static_cast<size_t>(pic.height));
  // sws_scale takes four plane pointers and four strides; the unused slots are null or 0, and BGRA
  // is a single packed plane.
  const uint8_t* src[4] = {pic.y.data(), pic.u.data(), pic.v.data(), nullptr};
  const int srcStride[4] = {pic.yStride, pic.cStride, pic.cStride, 0};
  uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
  const int dstStride[4] = {stride, 0, 0, 0};
  // Converts every row, from 0 to height, as one slice.
  sws_scale(sws.get(), src, srcStride, 0, pic.height, dst, dstStride);
  return out;
}

struct RoundTripCase {
  int width;
  int height;
  int readWidth;  // the engine crops the right edge to a multiple of 16
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.width << "x" << c.height << " read " << c.readWidth; }

class BarcodeRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(BarcodeRoundTrip, ReadsBackFromLumaAndBGRA) {
  const RoundTripCase c = GetParam();
  // Covers both ends of the range, a small value, and the two alternating bit patterns, so every
  // data block is seen both set and clear.
  for (int index : {0, 1, 255, 0x5555, 0xAAAA, 65535}) {
    SCOPED_TRACE(index);
    Picture pic(c.width, c.height);
    pic.Draw(index);
    // Reads with readWidth, not the drawn width. For 1366x768 the reader sees only 1360 columns
    // (85*16), so it must find the band without the full width.
    EXPECT_EQ(ReadIndexY(pic.y.data(), pic.yStride, c.readWidth, c.height), index);
    int stride = 0;
    const std::vector<uint8_t> bgra = ToBGRA(pic, stride);
    // The code has to survive the YUV-to-RGB conversion, bilinear chroma interpolation included.
    EXPECT_EQ(ReadIndexBGRA(bgra.data(), stride, c.readWidth, c.height), index);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, BarcodeRoundTrip,
                         ::testing::Values(RoundTripCase{320, 240, 320}, RoundTripCase{1366, 768, 1360},
                                           RoundTripCase{321, 33, 321}, RoundTripCase{1920, 1080, 1920}),
                         [](const ::testing::TestParamInfo<RoundTripCase>& p) {
                           // Builds names such as "1366x768_read1360"; test names may hold only
                           // letters, digits and underscores.
                           return std::to_string(p.param.width) + "x" + std::to_string(p.param.height) + "_read" +
                                  std::to_string(p.param.readWidth);
                         });

TEST(Barcode, SurvivesReducedContrastAndNoise) {
  // A fixed seed makes the noise, and so any failure, repeat from run to run.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> noise(-40, 40);
  for (int index : {0, 1234, 65535}) {
    Picture pic(320, 240);
    pic.Draw(index);
    // Squeeze 16..235 into 70..185, roughly what a starved encoder leaves,
    // then add noise on top.
    for (int row = 0; row < kBandHeight; ++row) {
      for (int x = 0; x < kBandWidth; ++x) {
        uint8_t& p = pic.Luma(x, row);
        // Maps 235 to 70 + 219*115/219 = 185 and 16 to 70. With noise of ±40, white lands in
        // 145..225 and black in 30..110, so the two ranges stay apart but come within 35 of each
        // other.
        p = static_cast<uint8_t>(std::clamp(70 + (p - 16) * 115 / 219 + noise(rng), 0, 255));
      }
    }
    EXPECT_EQ(pic.Read(), index);
  }
}

TEST(Barcode, DrawsOnlyInsideTheBand) {
  Picture pic(400, 64);
  // A copy taken before drawing, so every byte outside the band can be compared afterwards.
  const Picture before = pic;
  pic.Draw(0xBEEF);
  for (int row = 0; row < pic.height; ++row) {
    // Runs to yStride, not width, so writes into the row padding are caught as well.
    for (int x = 0; x < pic.yStride; ++x) {
      if (row < kBandHeight && x < kBandWidth) continue;
      const size_t i = static_cast<size_t>(row * pic.yStride + x);
      ASSERT_EQ(pic.y[i], before.y[i]) << "luma x=" << x << " y=" << row;
    }
  }
  for (int row = 0; row < (pic.height + 1) / 2; ++row) {
    for (int x = 0; x < pic.cStride; ++x) {
      const size_t i = static_cast<size_t>(row * pic.cStride + x);
      // The chroma planes are half-size, so the band covers half as many rows and columns there,
      // and Draw must set it to neutral 128.
      if (row < kBandHeight / 2 && x < kBandWidth / 2) {
        ASSERT_EQ(pic.u[i], 128);
        ASSERT_EQ(pic.v[i], 128);
      } else {
        ASSERT_EQ(pic.u[i], before.u[i]) << "chroma x=" << x << " y=" << row;
        ASSERT_EQ(pic.v[i], before.v[i]) << "chroma x=" << x << " y=" << row;
      }
    }
  }
}

TEST(Barcode, DrawRejectsBadIndexAndSmallPicture) {
  Picture pic(320, 240);
  EXPECT_THROW(pic.Draw(-1), std::invalid_argument);
  // Indexes just outside 0..kMaxIndex must throw rather than wrap or clamp.
  EXPECT_THROW(pic.Draw(kMaxIndex + 1), std::invalid_argument);
  // A picture one column narrower, or (below) far shorter than the ones that draw, must throw
  // instead of writing past the picture.
  Picture narrow(319, 240);
  EXPECT_THROW(narrow.Draw(1), std::invalid_argument);
  Picture shallow(320, 31);
  EXPECT_THROW(shallow.Draw(1), std::invalid_argument);
}

// Each case damages a correctly drawn barcode of 0x1234 (bits 0001 0010 0011 0100,
// odd parity bit 0) so that it must no longer read.
struct Damage {
  const char* what;
  int block;
  uint8_t value;
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.what; }

class BarcodeMisread : public ::testing::TestWithParam<Damage> {};

TEST_P(BarcodeMisread, IsRejected) {
  const Damage d = GetParam();
  Picture pic(320, 240);
  pic.Draw(0x1234);
  // Requires the undamaged code to read first, so a later nullopt can come only from the damage.
  ASSERT_EQ(pic.Read(), 0x1234);
  // 16 and 235 are the black and white levels the damage writes.
  pic.FillBlock(d.block, d.value);
  // Flipping any single data bit must fail, because the odd parity no longer matches: 0x1234 has
  // five 1 bits.
  EXPECT_EQ(pic.Read(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Blocks, BarcodeMisread,
                         ::testing::Values(Damage{"start white", 0, 16}, Damage{"start black", 1, 235},
                                           Damage{"data bit 0 to 1", 2, 235}, Damage{"data bit 1 to 0", 5, 16},
                                           Damage{"last data bit", 17, 235}, Damage{"parity", 18, 235},
                                           Damage{"stop", 19, 16}, Damage{"grey block", 9, 128},
                                           Damage{"near-grey block", 9, 140}),
                         [](const ::testing::TestParamInfo<Damage>& p) {
                           std::string name = p.param.what;
                           // Spaces and dashes in the labels become underscores. The cast to
                           // unsigned char keeps isalnum defined for negative char values.
                           for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

TEST(Barcode, UnmarkedPicturesDoNotRead) {
  // Flat planes at full-range and video-range extremes and at mid-grey must not pass as a code.
  for (uint8_t level : {0, 16, 128, 235, 255}) {
    Picture pic(320, 240);
    std::fill(pic.y.begin(), pic.y.end(), level);
    EXPECT_EQ(pic.Read(), std::nullopt) << int{level};
  }
  Picture busy(320, 240);
  // The constructor's background alone, never drawn on, must not read either.
  EXPECT_EQ(busy.Read(), std::nullopt);
}

TEST(Barcode, ReadRejectsPicturesSmallerThanTheBand) {
  Picture pic(320, 240);
  pic.Draw(42);
  // Too narrow, too short, or a null plane must give nullopt rather than read outside the buffer.
  EXPECT_EQ(ReadIndexY(pic.y.data(), pic.yStride, 319, 240), std::nullopt);
  EXPECT_EQ(ReadIndexY(pic.y.data(), pic.yStride, 320, 31), std::nullopt);
  EXPECT_EQ(ReadIndexY(nullptr, pic.yStride, 320, 240), std::nullopt);
  EXPECT_EQ(ReadIndexBGRA(nullptr, 320 * 4, 320, 240), std::nullopt);
}

}  // namespace
}  // namespace velloran::barcode
