// Decodes the default fixtures and checks they carry what tests rely on:
// barcoded frames in presentation order, exact timing and known tones.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "media_decode.h"

namespace velloran::testing {
namespace {

// One expected audio stream, compared by position with the decoded streams in the order the
// decoder listed them.
struct ExpectedAudio {
  AVCodecID codec;
  int sampleRate;
  int channels;
  double toneHz;
};

// One parameter row of the suite; an empty audio list means the clip must decode with no audio
// streams at all.
struct ExpectedClip {
  const char* name;
  AVCodecID videoCodec;
  bool reordered;  // B-frames: file order differs from presentation order
  std::vector<ExpectedAudio> audio;
};

// gtest calls this to print the parameter in failure messages, so a failure shows only the file
// name.
void PrintTo(const ExpectedClip& c, std::ostream* os) { *os << c.name; }

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr double kFps = 25;
// Equals kFps times kSeconds: 25 frames per second for 2 seconds gives 50.
constexpr int kFrames = 50;
constexpr double kSeconds = 2.0;

std::string FixturePath(const char* name) { return std::string(VELLORAN_FIXTURE_DIR) + "/" + name; }

class Fixture : public ::testing::TestWithParam<ExpectedClip> {
 protected:
  // Each test decodes the file again, and a decode failure throws, which gtest reports as a failed
  // test.
  static DecodedMedia Decode(const char* name) { return DecodeMedia(FixturePath(name)); }
};

TEST_P(Fixture, VideoFramesCarryTheirPresentationIndex) {
  const ExpectedClip& clip = GetParam();
  const DecodedMedia media = Decode(clip.name);
  ASSERT_TRUE(media.video.has_value());
  const DecodedVideo& video = *media.video;
  EXPECT_EQ(video.codec, clip.videoCodec);
  EXPECT_EQ(video.width, kWidth);
  EXPECT_EQ(video.height, kHeight);
  EXPECT_DOUBLE_EQ(video.frameRate, kFps);
  EXPECT_EQ(video.packetsReordered, clip.reordered);
  // ASSERT rather than EXPECT, because the loop below indexes byTime up to kFrames.
  ASSERT_EQ(video.frames.size(), static_cast<size_t>(kFrames));

  // Frames arrive in decoder output order, so a copy is sorted by timestamp to get presentation
  // order; stable_sort keeps equal timestamps in their decoded order.
  std::vector<DecodedVideoFrame> byTime = video.frames;
  std::stable_sort(byTime.begin(), byTime.end(),
                   [](const DecodedVideoFrame& a, const DecodedVideoFrame& b) { return a.seconds < b.seconds; });
  for (int i = 0; i < kFrames; ++i) {
    const DecodedVideoFrame& f = byTime[static_cast<size_t>(i)];
    SCOPED_TRACE(i);
    // Frame i must sit at i/25 seconds, so frame 10 is expected at 0.4 s, within 1 ms.
    EXPECT_NEAR(f.seconds, i / kFps, 1e-3);
    // The barcode read from the Y plane and the one read after BGRA conversion must both give the
    // presentation index.
    EXPECT_EQ(f.indexY, i);
    EXPECT_EQ(f.indexBGRA, i);
  }
}

TEST_P(Fixture, DurationAndAudioTones) {
  const ExpectedClip& clip = GetParam();
  const DecodedMedia media = Decode(clip.name);
  EXPECT_NEAR(media.durationSeconds, kSeconds, 0.05);
  ASSERT_EQ(media.audio.size(), clip.audio.size());
  for (size_t s = 0; s < clip.audio.size(); ++s) {
    SCOPED_TRACE("audio stream " + std::to_string(s));
    const ExpectedAudio& want = clip.audio[s];
    const DecodedAudio& got = media.audio[s];
    EXPECT_EQ(got.codec, want.codec);
    EXPECT_EQ(got.sampleRate, want.sampleRate);
    // ASSERT because the loop below walks got.channels.
    ASSERT_EQ(got.channels.size(), static_cast<size_t>(want.channels));
    EXPECT_NEAR(got.firstSeconds, 0.0, 1e-3);
    for (size_t c = 0; c < got.channels.size(); ++c) {
      SCOPED_TRACE("channel " + std::to_string(c));
      const std::vector<float>& samples = got.channels[c];
      // Allow one AAC frame of encoder padding at the end.
      EXPECT_NEAR(static_cast<double>(samples.size()) / want.sampleRate, kSeconds, 1024.0 / want.sampleRate);
      // The tolerance is 0.5% of the tone, so a 440 Hz tone may read between 437.8 and 442.2 Hz.
      EXPECT_NEAR(ToneFrequency(samples, want.sampleRate), want.toneHz, want.toneHz * 0.005);
      // Each channel's largest absolute sample must be near half of full scale.
      EXPECT_NEAR(Peak(samples), 0.5f, 0.05f);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Defaults, Fixture,
    ::testing::Values(ExpectedClip{"clip_h264_aac.mp4", AV_CODEC_ID_H264, true, {{AV_CODEC_ID_AAC, 44100, 2, 440}}},
                      ExpectedClip{
                          "clip_mpeg4.avi", AV_CODEC_ID_MPEG4, false, {{AV_CODEC_ID_PCM_S16LE, 44100, 2, 440}}},
                      ExpectedClip{"clip_h264_noaudio.mkv", AV_CODEC_ID_H264, true, {}}),
    [](const ::testing::TestParamInfo<ExpectedClip>& p) {
      // Dots are replaced because gtest names allow only letters, digits and underscores, so
      // "clip_h264_aac.mp4" becomes "clip_h264_aac_mp4".
      std::string name = p.param.name;
      std::replace(name.begin(), name.end(), '.', '_');
      return name;
    });

}  // namespace
}  // namespace velloran::testing
