/*
 * Checks the audio sync corrector and two audio format helpers. Reset seeds the corrector. Each
 * Adjust call then feeds one clock difference into a running average and returns the sample count
 * to play in place of n. Counts stay unchanged until 20 measurements have been averaged; after
 * that, large averages stretch or shrink n by at most 10 percent.
 */
#include "audiosync.h"

#include <gtest/gtest.h>

#include <cmath>

#include "audioparams.h"

namespace velloran {
namespace {

TEST(AudioSyncCorrector, CorrectsWithinTenPercentAfterTwentyMeasurements) {
  TAudioSyncCorrector sync;
  sync.Reset(8192.0 / 176400.0);
  EXPECT_NEAR(sync.Coefficient(), 0.71735, 1e-4) << "e^(log2(0.01)/20)";
  // Each of the first 20 calls returns n unchanged.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(sync.Adjust(1024, 0.1, 44100), 1024) << "still averaging";
  struct Case {
    double diff;
    int wanted;
  } cases[] = {
      {0.1, 1126},    // audio ahead: lengthen, capped at +10 %
      {0.001, 1068},  // the average is still far ahead: n + diff * rate
      {-0.3, 1024},   // the lag pulls the average inside the threshold
  };
  // The capped results truncate: 1024 * 1.1 = 1126.4 gives 1126.
  for (const auto& c : cases) EXPECT_EQ(sync.Adjust(1024, c.diff, 44100), c.wanted) << c.diff;
}

TEST(AudioSyncCorrector, SmallDriftIsLeftAlone) {
  TAudioSyncCorrector sync;
  sync.Reset(0.0464);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(sync.Adjust(1024, 0.01, 44100), 1024);
}

TEST(AudioSyncCorrector, TenSecondsOrUnknownResetTheAverage) {
  TAudioSyncCorrector sync;
  sync.Reset(0.0464);
  for (int i = 0; i < 25; ++i) sync.Adjust(1024, -0.2, 44100);
  // The count stops growing at 20.
  EXPECT_EQ(sync.AverageCount(), 20);
  for (double diff : {10.0, -12.5, std::nan("")}) {
    // A difference of 10 s or more either way, or NaN, returns n unchanged and empties the
    // average.
    EXPECT_EQ(sync.Adjust(1024, diff, 44100), 1024);
    EXPECT_EQ(sync.AverageCount(), 0);
    sync.Adjust(1024, -0.2, 44100);
  }
  for (int i = 0; i < 19; ++i) EXPECT_EQ(sync.Adjust(1024, -0.2, 44100), 1024) << "averaging starts over";
  // Twenty new measurements fill the average again, and the lag cuts the count by the 10 percent
  // cap: 1024 * 0.9 = 921.6 gives 921.
  EXPECT_EQ(sync.Adjust(1024, -0.2, 44100), 921);
}

TEST(AudioFormats, MonoCompareIgnoresPlanarVersusPacked) {
  // With one channel, planar and packed S16 count as the same format. With two channels they
  // differ, as do different channel counts or sample types.
  EXPECT_FALSE(AudioFormatsDiffer(AV_SAMPLE_FMT_S16P, 1, AV_SAMPLE_FMT_S16, 1));
  EXPECT_TRUE(AudioFormatsDiffer(AV_SAMPLE_FMT_S16P, 2, AV_SAMPLE_FMT_S16, 2));
  EXPECT_TRUE(AudioFormatsDiffer(AV_SAMPLE_FMT_S16, 1, AV_SAMPLE_FMT_S16, 2));
  EXPECT_TRUE(AudioFormatsDiffer(AV_SAMPLE_FMT_FLTP, 1, AV_SAMPLE_FMT_S16, 1));
}

TEST(AudioFormats, ChannelLayoutMustMatchTheCount) {
  // A layout comes back only when its channel count matches; otherwise the result is 0.
  EXPECT_EQ(ValidChannelLayout(AV_CH_LAYOUT_STEREO, 2), AV_CH_LAYOUT_STEREO);
  EXPECT_EQ(ValidChannelLayout(AV_CH_LAYOUT_STEREO, 6), 0u);
  EXPECT_EQ(ValidChannelLayout(0, 2), 0u);
  EXPECT_EQ(ValidChannelLayout(AV_CH_LAYOUT_5POINT1, 6), AV_CH_LAYOUT_5POINT1);
}

}  // namespace
}  // namespace velloran
