// Audio of particular sources: layouts and rates, stream switches, missing decoders,
// cover art, damaged audio and output devices that cannot open.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "audiocapture.h"
#include "averror.h"
#include "fixtures.h"
#include "playerprobe.h"
#include "testview.h"

namespace velloran {
namespace {

using namespace std::chrono_literals;
using testing::FixturePath;

// The capture's rate is both the expected output rate and the number of frames in one second of
// output.
constexpr int kRate = testing::TAudioCapture::kRate;
using TCapture = testing::TAudioCapture;

// The player is declared last, so it is destroyed before the capture, view and loop it uses. The
// finished counter records each end-of-playback callback.
class AudioMediaTest : public ::testing::Test {
 protected:
  AudioMediaTest() {
    player.RegisterView(&view);
    player.OnPlaybackFinished = [this](TAVPlayer*) { ++finished; };
  }
  // The movie is closed in the destructor body, before any member is destroyed, so the audio
  // thread stops writing into the capture first.
  ~AudioMediaTest() override {
    player.CloseMovie();
    player.UnRegisterView(&view);
  }
  TManualHostLoop loop;
  testing::TTestView view;
  TCapture capture;  // outlives the player, whose audio thread writes into it
  TAVPlayer player{loop};
  int finished = 0;
};

// A 48 kHz six-channel source should reach the device as two channels at kRate. The wait for more
// than kRate frames means over one second has been captured, which is why the position is expected
// near 1.0 s.
TEST_F(AudioMediaTest, SixChannelsAt48kComeOutAsStereoAtTheRightPitch) {
  capture.Attach(player);
  player.OpenMovie(FixturePath("audio_48k_6ch.mka"));
  ASSERT_EQ(player.AudioStreamCount(), 1);
  EXPECT_EQ(TPlayerProbe(player).AudioTarget().freq, kRate);
  EXPECT_EQ(TPlayerProbe(player).AudioTarget().channels, 2);
  ASSERT_TRUE(loop.RunUntil([&] { return capture.Frames() > kRate; }, 10s));
  // The pitch is measured over the last quarter second captured.
  EXPECT_NEAR(capture.RecentFrequency(kRate / 4), 440.0, 8.0);
  EXPECT_NEAR(player.Position(), 1.0, 0.35) << "the clock follows the converted samples";
}

// The first stream is expected to carry a 440 Hz tone and the second an 880 Hz one. The saved
// position is read right after the switch is asked for, and waiting for more than 800 Hz detects
// that the second stream is sounding.
TEST_F(AudioMediaTest, SwitchingTheAudioStreamResumesAtTheSavedPosition) {
  capture.Attach(player);
  player.OpenMovie(FixturePath("two_audio_streams.mkv"));
  ASSERT_EQ(player.AudioStreamCount(), 2);
  ASSERT_TRUE(loop.RunUntil([&] { return player.Position() > 3.0; }, 10s));
  EXPECT_NEAR(capture.RecentFrequency(kRate / 10), 440.0, 15.0);
  player.SetAudioStreamIndex(1);
  const double saved = player.Position();
  ASSERT_TRUE(loop.RunUntil([&] { return capture.RecentFrequency(kRate / 10) > 800; }, 10s));
  loop.RunFor(300ms);  // past the switch-over block
  EXPECT_EQ(player.AudioStreamIndex(), 1);
  EXPECT_NEAR(capture.RecentFrequency(kRate / 10), 880.0, 20.0);
  EXPECT_GT(player.Position(), saved - 1.1) << "resumed near where the switch was asked, not at the start";
}

// Frame dropping is off, so every picture is shown. The test only passes once playback finishes
// with at least 50 pictures, even though the audio never opened.
TEST_F(AudioMediaTest, AnAudioStreamWithoutDecoderIsListedNotPlayableAndVideoPlays) {
  player.SetFrameDrop(false);
  player.OpenMovie(FixturePath("audio_no_decoder.avi"));
  EXPECT_EQ(player.AudioStreamIndex(), -1);
  const std::vector<TAVTrack> audio = player.Tracks(TStreamKind::Audio);
  ASSERT_EQ(audio.size(), 1u) << "the track stays listed";
  EXPECT_FALSE(audio[0].Playable);
  EXPECT_EQ(audio[0].CodecName, "");
  // StreamIndex is the container's stream number, 1 here, not the position 0 in the audio list.
  EXPECT_EQ(audio[0].StreamIndex, 1);
  ASSERT_TRUE(loop.RunUntil([&] { return finished > 0 && player.ShownPictures() >= 50; }, 10s));
}

TEST_F(AudioMediaTest, CoverArtOfAnAudioFileIsShown) {
  player.OpenMovie(FixturePath("cover_art.mp3"));
  EXPECT_EQ(player.AudioStreamCount(), 1);
  ASSERT_TRUE(loop.RunUntil([&] { return !view.Shown.empty(); }, 10s));
  // The shown width is compared with AlignedWidth(64) rather than 64, while the height is compared
  // exactly.
  EXPECT_EQ(view.Shown.front().width, AlignedWidth(64));
  EXPECT_EQ(view.Shown.front().height, 48);
  ASSERT_TRUE(loop.RunUntil([&] { return finished > 0; }, 10s)) << "the sound plays to its end";
}

TEST_F(AudioMediaTest, DamagedAudioLeavesVideoPlaying) {
  player.SetFrameDrop(false);
  player.OpenMovie(FixturePath("audio_corrupt.mp4"));
  ASSERT_TRUE(loop.RunUntil([&] { return player.ShownPictures() >= 50; }, 15s));
  std::vector<int> expected(50);
  for (int i = 0; i < 50; ++i) expected[static_cast<size_t>(i)] = i;
  // With frame drop off, the shown barcodes must be exactly 0 to 49 in order, with no gap left by
  // the damaged audio.
  EXPECT_EQ(view.Indexes(), expected);
}

TEST_F(AudioMediaTest, AZeroSampleRateFailsCleanly) {
  // Either outcome passes: the open either throws an EAVError whose text begins with the prefix
  // below, or it succeeds with the audio left out. rfind(prefix, 0) == 0 is a starts-with test.
  try {
    player.OpenMovie(FixturePath("audio_zero_rate.wav"));
    EXPECT_EQ(player.AudioStreamIndex(), -1) << "opened, but the audio is left out";
    ASSERT_EQ(player.AudioStreamCount(), 1);
    EXPECT_FALSE(player.Tracks(TStreamKind::Audio)[0].Playable) << "its decoder did not open";
  } catch (const EAVError& error) {
    EXPECT_EQ(std::string(error.what()).rfind("Failed to open the file:", 0), 0u);
  }
}

TEST_F(AudioMediaTest, StepWithAudioOutputsOnePictureAndOneBuffer) {
  int buffers = 0;
  player.OnAudioBuffer = [&](TAVPlayer*, uint8_t*, int) { ++buffers; };
  player.OpenMovie(FixturePath("tone_markers.mp4"), true, true);
  // The wait is for the first picture to be shown with playback paused. The 300 ms run that
  // follows lets pending buffers arrive before the buffer count is taken.
  ASSERT_TRUE(loop.RunUntil([&] { return player.ShownPictures() == 1 && player.Paused(); }, 10s));
  loop.RunFor(300ms);
  const int shown = player.ShownPictures();
  const int before = buffers;
  player.StepForward();
  ASSERT_TRUE(loop.RunUntil([&] { return player.ShownPictures() == shown + 1 && player.Paused(); }, 10s));
  loop.RunFor(300ms);
  EXPECT_EQ(player.ShownPictures(), shown + 1);
  EXPECT_TRUE(player.Paused());
  // At least one sound buffer must arrive for the single step forward.
  EXPECT_GE(buffers - before, 1) << "sound moved on with the picture";
}

// Each of these runs in its own process (CTest), so the mixer opens with the device below.
TEST(AudioDevice, ADeviceThatCannotStartLeavesVideoPlaying) {
  // The variable is set before the player exists, so the mixer opens with the driver named here.
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  TManualHostLoop loop;
  TAVPlayer player(loop);
  player.OpenMovie(FixturePath("clip_h264_aac.mp4"));
  EXPECT_EQ(player.AudioStreamIndex(), -1);
  // The audio is left out with this exact message, and pictures still play.
  EXPECT_EQ(player.LastErrorMessage(), "Could not init SDL");
  EXPECT_TRUE(loop.RunUntil([&] { return player.ShownPictures() > 10; }, 10s));
  player.CloseMovie();
}

TEST(AudioDevice, AMixerThatOpensAtNoRateReportsTheDeviceError) {
  // The disk driver is pointed at a file in a directory that does not exist, so the device cannot
  // write its output.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", "/nonexistent-dir/out.raw", 1);
  TManualHostLoop loop;
  TAVPlayer player(loop);
  player.OpenMovie(FixturePath("clip_h264_aac.mp4"));
  EXPECT_EQ(player.AudioStreamIndex(), -1);
  EXPECT_EQ(player.LastErrorMessage().rfind("SDL_OpenAudio:", 0), 0u) << player.LastErrorMessage();
  EXPECT_TRUE(loop.RunUntil([&] { return player.ShownPictures() > 10; }, 10s));
  player.CloseMovie();
}

}  // namespace
}  // namespace velloran
