// Sound through the real mixer, written by SDL's disk driver or seen through OnAudioBuffer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include <signal.h>
#include <unistd.h>
#include <csignal>

#include "fixtures.h"
#include "playerprobe.h"
#include "testview.h"

namespace velloran {
namespace {

using namespace std::chrono_literals;
using testing::FixturePath;

// Expected device rate, and the number of frames in one second of output.
constexpr int kRate = 44100;

// Records the output blocks of one player (on SDL's audio thread).
struct TAudioCapture {
  void Attach(TAVPlayer& player) {
    // size is in bytes and each sample is two bytes. The callback runs on SDL's audio thread, so
    // every access to Samples and Blocks takes Lock.
    player.OnAudioBuffer = [this](TAVPlayer*, uint8_t* data, int size) {
      std::lock_guard lock(Lock);
      const auto* samples = reinterpret_cast<const int16_t*>(data);
      Samples.insert(Samples.end(), samples, samples + size / 2);
      ++Blocks;
    };
  }
  // Returns a copy taken under the lock, so the test can measure it while the audio thread keeps
  // appending.
  std::vector<int16_t> Copy() {
    std::lock_guard lock(Lock);
    return Samples;
  }
  int BlockCount() {
    std::lock_guard lock(Lock);
    return Blocks;
  }
  std::mutex Lock;
  std::vector<int16_t> Samples;  // interleaved stereo
  int Blocks = 0;
};

// Frequency of the left channel by counting upward zero crossings.
double Frequency(const std::vector<int16_t>& stereo, size_t from, size_t frames) {
  int crossings = 0;
  for (size_t i = from + 1; i < from + frames && 2 * i < stereo.size(); ++i)
    if (stereo[2 * (i - 1)] < 0 && stereo[2 * i] >= 0) ++crossings;
  return crossings * static_cast<double>(kRate) / static_cast<double>(frames);
}

// First frame whose left sample is clearly not silence.
size_t FirstSound(const std::vector<int16_t>& stereo) {
  // The threshold of 1000 skips near-silent samples. If none are louder, the total frame count is
  // returned.
  for (size_t i = 0; 2 * i < stereo.size(); ++i)
    if (std::abs(stereo[2 * i]) > 1000) return i;
  return stereo.size() / 2;
}

// Left channel only. It reads frames [from, from + frames) with no bounds check, so the caller
// must make sure that many frames exist.
double Rms(const std::vector<int16_t>& stereo, size_t from, size_t frames) {
  double sum = 0;
  for (size_t i = from; i < from + frames; ++i) sum += static_cast<double>(stereo[2 * i]) * stereo[2 * i];
  return std::sqrt(sum / static_cast<double>(frames));
}

class AudioTest : public ::testing::Test {
 protected:
  // Every test runs in its own process (CTest), so the mixer opens with these settings.
  AudioTest() : diskFile(::testing::TempDir() + "velloran-audio-" + std::to_string(getpid()) + ".raw") {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", diskFile.c_str(), 1);
  }
  ~AudioTest() override { std::remove(diskFile.c_str()); }
  std::vector<int16_t> DiskOutput() const {
    std::ifstream in(diskFile, std::ios::binary);
    // The whole file is read as bytes. A trailing odd byte is dropped when the bytes are copied
    // into samples.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
  }

  std::string diskFile;
  TManualHostLoop loop;
};

TEST_F(AudioTest, ToneComesOutAtItsPitchAndVolumeHalvesItLive) {
  TAudioCapture capture;  // outlives the player, whose audio thread writes into it
  TAVPlayer player(loop);
  capture.Attach(player);
  player.OpenMovie(FixturePath("clip_h264_aac.mp4"));
  ASSERT_EQ(player.AudioStreamCount(), 1);
  EXPECT_EQ(TPlayerProbe(player).AudioTarget().freq, kRate);
  // 2 * kRate * 6 / 10 = 52920 interleaved samples, which is 0.6 s of stereo. The volume changes
  // after that point, and the second wait runs to 1.7 s.
  ASSERT_TRUE(loop.RunUntil([&] { return capture.Copy().size() > 2 * kRate * 6 / 10; }, 10s));
  const int builds = TPlayerProbe(player).AudioGraphBuilds();
  player.SetVolume(0.5);
  ASSERT_TRUE(loop.RunUntil([&] { return capture.Copy().size() > 2 * kRate * 17 / 10; }, 10s));
  player.CloseMovie();

  const auto out = capture.Copy();
  EXPECT_NEAR(Frequency(out, kRate / 10, kRate / 4), 440.0, 8.0);
  // The first window is 0.1 to 0.35 s, before the change; the second is 1.4 to 1.65 s, after it.
  // Halving the amplitude gives 20 * log10(0.5), about -6.02 dB.
  const double before = Rms(out, kRate / 10, kRate / 4);
  const double after = Rms(out, kRate * 14 / 10, kRate / 4);
  EXPECT_NEAR(20 * std::log10(after / before), -6.0, 0.5);
  EXPECT_EQ(TPlayerProbe(player).AudioGraphBuilds(), builds) << "the gain changed without a rebuild";

  const auto disk = DiskOutput();
  // The device file may begin with silence, so the pitch is measured from the first loud frame.
  // The ASSERT makes sure half a second of frames follows it.
  const size_t sound = FirstSound(disk);
  ASSERT_GT(disk.size() / 2, sound + kRate / 2);
  EXPECT_NEAR(Frequency(disk, sound + kRate / 20, kRate / 4), 440.0, 8.0) << "what the device received";
}

TEST_F(AudioTest, PausedPlayersOutputSilenceWithoutBufferEvents) {
  TAudioCapture capture;  // outlives the player, whose audio thread writes into it
  TAVPlayer player(loop);
  capture.Attach(player);
  player.OpenMovie(FixturePath("clip_h264_aac.mp4"));
  ASSERT_TRUE(loop.RunUntil([&] { return capture.BlockCount() > 5; }, 10s));
  player.Pause();
  loop.RunFor(100ms);
  const int blocks = capture.BlockCount();
  // diskBefore counts samples, not bytes, like the margins below.
  const size_t diskBefore = DiskOutput().size();
  // The channel keeps playing while paused: wait for the device to receive more.
  ASSERT_TRUE(loop.RunUntil([&] { return DiskOutput().size() > diskBefore + 16384; }, 10s));
  EXPECT_EQ(capture.BlockCount(), blocks);
  const auto disk = DiskOutput();
  // The first 4096 samples after the mark are left unchecked, so output already queued before the
  // pause took effect is not counted.
  for (size_t i = diskBefore + 4096; i < disk.size(); ++i) ASSERT_EQ(disk[i], 0) << i;
}

TEST_F(AudioTest, OpeningTheMixerLeavesTheTerminationSignalsToTheHost) {
  TAudioCapture capture;
  TAVPlayer player(loop);
  capture.Attach(player);
  player.OpenMovie(FixturePath("clip_h264_aac.mp4"));
  ASSERT_TRUE(loop.RunUntil([&] { return capture.BlockCount() > 0; }, 10s));
  for (int signal : {SIGINT, SIGTERM}) {
    struct sigaction action {};
    // With a null new action, sigaction only reports the current handler. Both signals are
    // expected to still have the default handler after the mixer opened.
    ASSERT_EQ(sigaction(signal, nullptr, &action), 0);
    EXPECT_EQ(action.sa_handler, SIG_DFL) << "signal " << signal;
  }
}

TEST_F(AudioTest, TempoFilterHalvesThePlayedDuration) {
  TAudioCapture capture;  // outlives the player, whose audio thread writes into it
  TAVPlayer player(loop);
  capture.Attach(player);
  int finished = 0;
  player.OnPlaybackFinished = [&](TAVPlayer*) { ++finished; };
  player.SetAudioFilters("atempo=2.0");
  player.OpenMovie(FixturePath("clip_h264_aac.mp4"));
  ASSERT_TRUE(loop.RunUntil([&] { return finished > 0; }, 10s));
  loop.RunFor(500ms);
  // Interleaved samples are divided by two channels and by kRate to give seconds. With the tempo
  // doubled, a halved play time is expected near 1.0 s.
  const double seconds = static_cast<double>(capture.Copy().size()) / 2 / kRate;
  EXPECT_NEAR(seconds, 1.0, 0.1);
}

TEST_F(AudioTest, TwoPlayersPlayTogetherAndCloseIndependently) {
  TAudioCapture a, b;
  TAVPlayer first(loop), second(loop);
  a.Attach(first);
  b.Attach(second);
  // Both players loop, so neither stops on its own during the waits.
  first.SetLoop(true);
  second.SetLoop(true);
  first.OpenMovie(FixturePath("clip_h264_aac.mp4"));
  second.OpenMovie(FixturePath("clip_h264_aac_10s.mp4"));
  ASSERT_TRUE(loop.RunUntil([&] { return a.BlockCount() > 5 && b.BlockCount() > 5; }, 10s));
  first.CloseMovie();
  const int blocks = b.BlockCount();
  // After the first player closes, the second must still deliver more than 10 further blocks.
  EXPECT_TRUE(loop.RunUntil([&] { return b.BlockCount() > blocks + 10; }, 10s));
}

TEST_F(AudioTest, AudioOnlyShowsTheCoverImageWhenThereIsOne) {
  testing::TTestView view;
  TAVPlayer player(loop);
  player.RegisterView(&view);
  player.SetDisableVideo(true);
  player.OpenMovie(FixturePath("clip_h264_aac.mp4"));
  // The 400 ms run gives the player time to show something if it were going to.
  loop.RunFor(400ms);
  EXPECT_TRUE(view.Shown.empty()) << "no cover, nothing shown";

  TAVMemoryBitmap cover(64, 48);
  player.SetCoverImage(cover);
  // After a cover is set, at least three pictures must be shown, each 64 pixels wide like the
  // bitmap.
  EXPECT_TRUE(loop.RunUntil([&] { return view.Shown.size() >= 3; }, 5s));
  EXPECT_EQ(view.Shown.back().width, 64);
  player.CloseMovie();
  player.UnRegisterView(&view);
}

}  // namespace
}  // namespace velloran
