// Seeded random sequences of public player operations, checking what the player promises
// after each step: no crash or hang, a prompt close, Playing() that follows open and close,
// Position inside 0 .. Duration, and pictures only between an open and its close.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "averror.h"
#include "fixtures.h"
#include "player.h"

namespace velloran {
namespace {

using namespace std::chrono_literals;
using testing::FixturePath;
using Clock = std::chrono::steady_clock;

// Ends the process with the operation log when one operation runs longer than its limit: a hung
// engine call would otherwise only show as the test's time-out, without the steps that led to it.
class TOperationWatchdog {
 public:
  explicit TOperationWatchdog(std::chrono::seconds limit) : FLimit(limit), FThread([this] { Watch(); }) {}
  ~TOperationWatchdog() {
    {
      std::lock_guard lock(FLock);
      FStop = true;
    }
    FChanged.notify_all();
    FThread.join();
  }
  void Begin(const std::string& log) {
    std::lock_guard lock(FLock);
    FLog = log;
    FStarted = Clock::now();
    FBusy = true;
  }
  void End() {
    std::lock_guard lock(FLock);
    FBusy = false;
  }

 private:
  void Watch() {
    std::unique_lock lock(FLock);
    while (!FStop) {
      FChanged.wait_for(lock, 100ms);
      if (FBusy && Clock::now() - FStarted > FLimit) {
        std::fprintf(stderr, "operation hung for more than %llds; steps:\n%s\n", static_cast<long long>(FLimit.count()),
                     FLog.c_str());
        std::abort();
      }
    }
  }
  std::chrono::seconds FLimit;
  std::mutex FLock;
  std::condition_variable FChanged;
  bool FStop = false, FBusy = false;
  Clock::time_point FStarted;
  std::string FLog;
  std::thread FThread;
};

// Counts pictures and flags any that arrive outside an open source or are not usable.
struct TGuardedView : IAVView {
  bool Open = false;  // UI thread: set by the test around open and close
  int Pictures = 0;
  int Stray = 0;
  int Unusable = 0;
  void ShowFrame(AVFrame* frame) override {
    ++Pictures;
    if (!Open) ++Stray;
    if (frame == nullptr || frame->data[0] == nullptr || frame->width <= 0 || frame->height <= 0) ++Unusable;
  }
  void SetVideoSize(int, int) override {}
  void Clear(uint32_t) override {}
};

const char* const kSources[] = {"clip_h264_aac.mp4", "two_audio_streams.mkv", "clip_aac.aac", "subtitle_dvb.mkv",
                                "clip_mpeg4.avi",    "cover_art.mp3",         "garbage.bin",  "clip_h264_noaudio.mkv"};
const char* const kVideoFilters[] = {"", "setpts=0.5*PTS", "hflip", "no_such_filter=1"};
const char* const kAudioFilters[] = {"", "atempo=2.0", "volume=0.5", "no_such_filter=1"};

// A close that takes longer than this counts as hung (a hang bound, not a speed figure).
constexpr auto kCloseBound = 3s;

class RandomOperations : public ::testing::TestWithParam<unsigned> {
 protected:
  RandomOperations() : random(GetParam()) {
    player.RegisterView(&view);
    player.OnConnectionError = [](TAVPlayer*, const std::string&) {};
    player.SetLogLevel(TAVLogLevel::llPanic);
  }
  ~RandomOperations() override {
    Close();
    player.UnRegisterView(&view);
  }

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }
  double Uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); }

  void Open(bool block) {
    const std::string name = kSources[Pick(std::size(kSources))];
    steps << (block ? "open " : "open-async ") << name << "\n";
    Close();  // what OpenMovie would close itself, with the view told first
    view.Open = true;
    try {
      player.OpenMovie(FixturePath(name), Pick(3) == 0, block);
      if (block) {
        EXPECT_TRUE(player.Playing()) << steps.str();
      }
    } catch (const EAVError&) {
      EXPECT_FALSE(player.Playing()) << "a failed blocking open leaves nothing running\n" << steps.str();
    }
  }

  void Close() {
    view.Open = false;
    const auto started = Clock::now();
    player.CloseMovie();
    EXPECT_LT(Clock::now() - started, kCloseBound) << steps.str();
    EXPECT_FALSE(player.Playing()) << steps.str();
  }

  void SwitchStream() {
    try {
      switch (Pick(3)) {
        case 0: player.SetAudioStreamIndex(Pick(3) - 1); break;
        case 1: player.SetVideoStreamIndex(Pick(2)); break;
        default: player.SetSubtitleStreamIndex(Pick(2)); break;
      }
    } catch (const EAVError&) {
      // No such stream to switch to: the write is refused and changes nothing.
    }
  }

  // Reads what a host reads while a source opens, plays and switches streams.
  void ReadProperties() {
    const int width = player.VideoWidth(), height = player.VideoHeight();
    EXPECT_EQ(width == 0, height == 0) << steps.str();
    (void)(player.VideoStreamCount() + player.AudioStreamCount() + player.SubtitleStreamCount());
    for (const auto& line : player.Metadatas()) EXPECT_NE(line.find('='), std::string::npos) << line;
    (void)player.IsStreamed();
    (void)player.GetShoutcastMeta();
    (void)player.SourceHasAlpha();
    (void)player.FPS();
  }

  void Step() {
    const int op = Pick(17);
    steps << "op " << op << "\n";
    switch (op) {
      case 0: Open(true); break;
      case 1: Open(false); break;
      case 2: Close(); break;
      case 3: player.Play(); break;
      case 4: player.Pause(); break;
      case 5: player.StepForward(); break;
      case 6: player.SetPosition(Uniform(-1.0, player.Duration() + 2.0)); break;
      case 7:  // a second write while the first seek is still pending
        player.SetPosition(Uniform(0.0, player.Duration()));
        player.SetPosition(Uniform(0.0, player.Duration()));
        break;
      case 8: player.SetVideoFilters(kVideoFilters[Pick(std::size(kVideoFilters))]); break;
      case 9: player.SetAudioFilters(kAudioFilters[Pick(std::size(kAudioFilters))]); break;
      case 10: player.SetVolume(Uniform(0.0, 2.0)); break;
      case 11: SwitchStream(); break;
      case 12: player.SetLoop(Pick(2) == 0); break;
      case 13: player.SetClockType(static_cast<TAVClock>(Pick(3))); break;
      case 14: ReadProperties(); break;
      default: loop.RunFor(std::chrono::milliseconds(Pick(150))); break;
    }
  }

  void CheckInvariants() {
    const double position = player.Position();
    const double duration = player.Duration();
    EXPECT_GE(position, 0.0) << steps.str();
    if (duration > 0) {
      EXPECT_LE(position, duration) << steps.str();
    }
    EXPECT_EQ(view.Stray, 0) << "pictures outside an open source\n" << steps.str();
    EXPECT_EQ(view.Unusable, 0) << steps.str();
  }

  TManualHostLoop loop;
  TGuardedView view;
  TAVPlayer player{loop};
  std::mt19937 random;
  std::ostringstream steps;
};

TEST_P(RandomOperations, KeepThePlayersPromises) {
  TOperationWatchdog watchdog(20s);
  constexpr int kSteps = 70;
  for (int i = 0; i < kSteps && !HasFailure(); ++i) {
    watchdog.Begin(steps.str());
    Step();
    loop.ProcessPending();
    watchdog.End();
    CheckInvariants();
  }
  watchdog.Begin(steps.str() + "final close\n");
  Close();
  watchdog.End();
  const int pictures = view.Pictures;
  loop.RunFor(50ms);
  EXPECT_EQ(view.Pictures, pictures) << "no picture after the close";
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomOperations, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u));

}  // namespace
}  // namespace velloran
