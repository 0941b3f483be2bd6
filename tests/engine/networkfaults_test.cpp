// Sources from a loopback server that fails in the ways networks do: every open ends in its
// error or in playback, a stall is ended by the time limit, and CloseMovie always returns at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>

#include "averror.h"
#include "fixtures.h"
#include "httpserver.h"
#include "player.h"
#include "testview.h"

namespace velloran {
namespace {

using namespace std::chrono_literals;
using testing::FixturePath;
using testing::TTestHttpServer;
using Mode = TTestHttpServer::Mode;
using Clock = std::chrono::steady_clock;

// How long a close may take before it counts as hung: below the 2 s Timeout a hung read would
// take, with room for the sanitizer builds on a loaded machine (about 0.15 s otherwise).
constexpr auto kCloseBound = 1500ms;

enum class Outcome { Fails, Plays, FailsOrPlays };

struct FaultCase {
  const char* name;
  Mode mode;
  uint64_t after = 0;  // StallMidBody, Reset: bytes of the file sent first
  bool block = true;   // blocking open
  Outcome outcome = Outcome::FailsOrPlays;
  const char* file = "clip_h264_aac_faststart.mp4";
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

const FaultCase kCases[] = {
    {"NoReply", Mode::Refuse, 0, true, Outcome::Fails},
    {"Garbage", Mode::Garbage, 0, true, Outcome::Fails},
    {"StallBeforeHeadersNonBlocking", Mode::StallBeforeHeaders, 0, false, Outcome::FailsOrPlays},
    {"StallMidBody", Mode::StallMidBody, 60000, true, Outcome::Plays},
    {"StallInTheHeader", Mode::StallMidBody, 2000, false, Outcome::FailsOrPlays},
    {"ResetAtTheStart", Mode::Reset, 0, true, Outcome::Fails},
    {"ResetMidBody", Mode::Reset, 30000, true, Outcome::Plays},
    {"SlowDrip", Mode::SlowDrip, 0, true, Outcome::Plays},
    {"EndlessIcy", Mode::IcyStream, 0, true, Outcome::Plays, "clip_aac.aac"},
    {"NoLength", Mode::NoLength, 0, true, Outcome::Plays},
};

class NetworkFaults : public ::testing::TestWithParam<FaultCase> {
 protected:
  NetworkFaults() {
    player.RegisterView(&view);
    player.SetLogLevel(TAVLogLevel::llPanic);
    player.OnConnectionError = [this](TAVPlayer*, const std::string& text) { reported = text; };
    player.OnAudioBuffer = [this](TAVPlayer*, uint8_t*, int) { ++audioBlocks; };
  }
  ~NetworkFaults() override {
    player.CloseMovie();
    player.UnRegisterView(&view);
  }

  // Opens the case's address; true when the open succeeded. A non-blocking open only starts:
  // the close below then lands in the middle of it.
  bool Open(const std::string& url, bool block) {
    try {
      player.OpenMovie(url, false, block);
    } catch (const EAVError& error) {
      reported = error.what();
      return false;
    }
    return true;
  }

  Clock::duration TimedClose() {
    const auto started = Clock::now();
    player.CloseMovie();
    const auto took = Clock::now() - started;
    EXPECT_FALSE(player.Playing());
    return took;
  }

  TTestHttpServer server;
  TManualHostLoop loop;
  testing::TTestView view;
  std::string reported;
  std::atomic<int> audioBlocks{0};  // mixer thread
  TAVPlayer player{loop};
};

TEST_P(NetworkFaults, EndInTheirErrorOrInPlaybackAndCloseAtOnce) {
  const FaultCase& c = GetParam();
  TTestHttpServer::Behaviour behaviour;
  behaviour.mode = c.mode;
  behaviour.stallAfter = c.after;
  behaviour.garbageBytes = 64 * 1024;
  behaviour.bytesPerSecond = 96 * 1024;
  server.AddFile("/media", FixturePath(c.file), behaviour);
  if (c.mode == Mode::IcyStream) player.SetOptions({"icy=1"});
  player.SetTimeout(2);

  const bool opened = Open(server.Url("/media"), c.block);
  if (c.outcome == Outcome::Fails) {
    EXPECT_FALSE(opened);
    EXPECT_FALSE(reported.empty()) << "a failed open says why";
  }
  if (c.outcome == Outcome::Plays) {
    ASSERT_TRUE(opened) << reported;
    EXPECT_TRUE(loop.RunUntil([&] { return player.ShownPictures() > 0 || audioBlocks > 0; }, 10s))
        << "plays what it received";
  }
  loop.RunFor(300ms);  // stalls and resets happen while it plays
  const auto took = TimedClose();
  EXPECT_LT(took, kCloseBound) << std::chrono::duration<double>(took).count() << " s";
  RecordProperty("close_us", static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
}

INSTANTIATE_TEST_SUITE_P(Cases, NetworkFaults, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& param) { return param.param.name; });

// A source that fails while it plays: the failure is an error the host is told about within
// the time limit and stays the last error; the end of what arrived is reported as well.
struct LossCase {
  const char* name;
  Mode mode;
};

void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }

const LossCase kLosses[] = {
    {"Frozen", Mode::StallMidBody},
    {"Killed", Mode::Reset},
    {"CutOff", Mode::CutOff},
};

class SourceLoss : public ::testing::TestWithParam<LossCase> {};

TEST_P(SourceLoss, IsReportedWithinTheTimeLimitAndEndsPlayback) {
  const LossCase& c = GetParam();
  const std::string file = FixturePath("clip_h264_aac_faststart.mp4");
  TTestHttpServer server;
  TTestHttpServer::Behaviour behaviour;
  behaviour.mode = c.mode;
  behaviour.stallAfter = std::filesystem::file_size(file) * 6 / 10;
  behaviour.stallTime = 120s;
  server.AddFile("/clip.mp4", file, behaviour);
  TManualHostLoop loop;
  testing::TTestView view;
  TAVPlayer player(loop);
  player.RegisterView(&view);
  player.SetLogLevel(TAVLogLevel::llError);
  player.SetTimeout(2);
  std::string lost;
  bool finished = false;
  bool buffered = false;
  player.OnConnectionError = [&](TAVPlayer*, const std::string& text) { lost = text; };
  player.OnPlaybackFinished = [&](TAVPlayer*) { finished = true; };

  player.OpenMovie(server.Url("/clip.mp4"));
  ASSERT_TRUE(loop.RunUntil(
      [&] {
        buffered = buffered || player.Buffering();
        return !lost.empty();
      },
      behaviour.stallTime / 2))
      << "reported by the time limit, not when the server gives up";
  EXPECT_EQ(lost.rfind("Lost the connection to the source: ", 0), 0u) << lost;
  EXPECT_TRUE(player.SourceLost());
  if (c.mode == Mode::StallMidBody) {
    EXPECT_TRUE(buffered) << "a silent source shows as buffering";
  }
  EXPECT_FALSE(player.Buffering());
  EXPECT_TRUE(loop.RunUntil([&] { return finished; }, 20s)) << "the end follows, so a play queue moves on";
  EXPECT_EQ(player.LastErrorMessage(), lost) << "the loss stays the last error";
  player.CloseMovie();
  EXPECT_FALSE(player.SourceLost());
  player.UnRegisterView(&view);
}

INSTANTIATE_TEST_SUITE_P(Cases, SourceLoss, ::testing::ValuesIn(kLosses),
                         [](const ::testing::TestParamInfo<LossCase>& param) { return param.param.name; });

TEST(UnseekableServer, AFileWithItsIndexAtTheEndGetsAClearError) {
  TTestHttpServer server;
  TTestHttpServer::Behaviour noRange;
  noRange.mode = Mode::NoRange;
  server.AddFile("/index-at-end.mp4", FixturePath("clip_h264_aac_10s.mp4"), noRange);
  server.AddFile("/faststart.mp4", FixturePath("clip_h264_aac_faststart.mp4"), noRange);
  TManualHostLoop loop;
  testing::TTestView view;
  TAVPlayer player(loop);
  player.RegisterView(&view);
  player.SetLogLevel(TAVLogLevel::llPanic);
  try {
    player.OpenMovie(server.Url("/index-at-end.mp4"));
    ADD_FAILURE() << "opened although its packets lie behind the index";
  } catch (const EAVError& error) {
    EXPECT_NE(std::string(error.what()).find("The server cannot seek, and this file needs it"), std::string::npos)
        << error.what();
  }
  EXPECT_FALSE(player.SourceOpen());
  // The same server plays a file whose index comes first.
  player.OpenMovie(server.Url("/faststart.mp4"));
  EXPECT_TRUE(player.IsStreamed());
  EXPECT_TRUE(loop.RunUntil([&] { return player.ShownPictures() > 0; }, 10s));
  player.CloseMovie();
  player.UnRegisterView(&view);
}

TEST(NetworkFaultTimes, ARefusedConnectionFailsTheOpen) {
  TManualHostLoop loop;
  TAVPlayer player(loop);
  const std::string url = "http://127.0.0.1:" + std::to_string(TTestHttpServer::RefusingPort()) + "/clip.mp4";
  EXPECT_THROW(player.OpenMovie(url), EAVError);
  const auto started = Clock::now();
  player.CloseMovie();
  EXPECT_LT(Clock::now() - started, kCloseBound);
}

TEST(NetworkFaultTimes, TheTimeLimitEndsABlockingOpenThatStalls) {
  TTestHttpServer server;
  TTestHttpServer::Behaviour stall;
  stall.mode = Mode::StallBeforeHeaders;
  stall.stallTime = 120s;
  server.AddFile("/stall.mp4", FixturePath("clip_h264_aac.mp4"), stall);
  TManualHostLoop loop;
  TAVPlayer player(loop);
  player.SetLogLevel(TAVLogLevel::llPanic);
  player.SetTimeout(1);
  // The server stays silent for two minutes; only the time limit can end the open before.
  auto started = Clock::now();
  EXPECT_THROW(player.OpenMovie(server.Url("/stall.mp4")), EAVError);
  EXPECT_LT(Clock::now() - started, stall.stallTime / 2) << "ended by the limit, not by the server";
  started = Clock::now();
  player.CloseMovie();
  EXPECT_LT(Clock::now() - started, kCloseBound);
}

}  // namespace
}  // namespace velloran
