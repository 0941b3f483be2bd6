/*
 * Exercises TAVPlayer on a test-driven host loop, mostly with no source that opens: the defaults
 * of a new player, how CloseMovie counts its work, refused stream-index writes, a cover image
 * passed to every registered view, blocking and non-blocking open failures, routing of library log
 * lines to the player whose thread wrote them, and pause and step with nothing open. A recording
 * view stands in for a display, keeping every size it is given and counting frames. Player
 * internals are read to check the close count, source state, state timer and marker packets. A
 * non-blocking open's error reaches its handler only while the test runs the loop.
 */
#include "playercore.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "averror.h"

namespace velloran {
namespace {

// Keeps every SetVideoSize call in order, so a test can compare the whole sequence, such as the
// single 0 by 0 a close sends.
struct TRecordingView : IAVView {
  std::vector<std::pair<int, int>> Sizes;
  int Frames = 0;
  void ShowFrame(AVFrame*) override { ++Frames; }
  void SetVideoSize(int width, int height) override { Sizes.emplace_back(width, height); }
  void Clear(uint32_t) override {}
};

// Gives each test one host loop, which its players are built on and which the test drives with
// RunUntil or RunFor.
class PlayerTest : public ::testing::Test {
 protected:
  TManualHostLoop loop;
};

TEST(AlignedWidthRule, NearestMultipleOfSixteenAtLeastSixteen) {
  // Rounds to the nearest multiple of 16, never below 16: 1916/16 = 119.75 gives 120·16 = 1920,
  // 1911/16 = 119.44 gives 1904, 1370/16 = 85.6 gives 1376, and 5 or 0 round to 0 and are raised
  // to 16.
  const std::pair<int, int> table[] = {{1916, 1920}, {1911, 1904}, {1366, 1360}, {1370, 1376}, {5, 16}, {0, 16}};
  for (auto [width, aligned] : table) EXPECT_EQ(AlignedWidth(width), aligned) << width;
}

TEST_F(PlayerTest, ANewPlayerIsIdleWithItsDefaults) {
  TAVPlayer player(loop);
  EXPECT_FALSE(player.Playing());
  EXPECT_EQ(player.Position(), 0.0);
  EXPECT_EQ(player.Duration(), 0.0);
  EXPECT_EQ(player.VideoWidth(), 0);
  EXPECT_EQ(player.VideoHeight(), 0);
  EXPECT_EQ(player.VideoStreamCount() + player.AudioStreamCount() + player.SubtitleStreamCount(), 0);
  EXPECT_EQ(player.VideoStreamIndex(), -1);
  EXPECT_EQ(player.AudioStreamIndex(), -1);
  EXPECT_EQ(player.SubtitleStreamIndex(), -1);
  EXPECT_EQ(player.Volume(), 1.0);
  EXPECT_EQ(player.Timeout(), 30);
  EXPECT_EQ(player.ThreadCount(), 1);
  EXPECT_EQ(player.LogLevel(), TAVLogLevel::llWarning);
  // The library's warning level is 24, so llWarning maps straight onto it.
  EXPECT_EQ(player.Internals().GetLevel(), 24);
  EXPECT_EQ(player.ClockType(), TAVClock::clAudio);
  EXPECT_EQ(player.SeekMode(), TAVSeekMode::smKeyFrame);
  EXPECT_EQ(player.SeekPositionMode(), TAVSeekPositionMode::spDefault);
  EXPECT_EQ(player.StartTime(), AV_NOPTS_VALUE);
  EXPECT_EQ(player.EndTime(), AV_NOPTS_VALUE);
  EXPECT_TRUE(player.FrameDrop());
  EXPECT_TRUE(player.RGBMode());
  EXPECT_FALSE(player.HardwareAccelerated());
  EXPECT_FALSE(player.Loop());
  EXPECT_EQ(player.CoverImage().Width(), 0);
  EXPECT_FALSE(player.Internals().StateTimerEnabled());
  // The flush and end-of-file marker packets are told apart by the text in their data.
  EXPECT_STREQ(reinterpret_cast<const char*>(player.Internals().FlushPacket()->data), "FLUSH");
  EXPECT_STREQ(reinterpret_cast<const char*>(player.Internals().EofPacket()->data), "EOF");
}

TEST_F(PlayerTest, CloseMovieDoesItsWorkOnce) {
  TRecordingView view;
  TAVPlayer player(loop);
  player.RegisterView(&view);
  EXPECT_TRUE(view.Sizes.empty()) << "no video size yet";
  player.CloseMovie();
  EXPECT_EQ(player.Internals().CloseCount(), 0) << "nothing was opened";
  EXPECT_THROW(player.OpenMovie("/nonexistent/clip.mp4"), std::exception);
  // The open raises, but the source stays Opening until a close, so only the first close after it
  // counts and the second does nothing.
  EXPECT_EQ(player.Internals().SourceState(), TSourceState::Opening) << "a failed open waits for its close";
  player.CloseMovie();
  player.CloseMovie();
  EXPECT_EQ(player.Internals().CloseCount(), 1);
  EXPECT_EQ(player.Internals().SourceState(), TSourceState::Closed);
  // Only the one counted close tells the view, with 0 by 0; closing with nothing opened and
  // closing twice add nothing.
  EXPECT_EQ(view.Sizes, (std::vector<std::pair<int, int>>{{0, 0}}));
  EXPECT_FALSE(player.Playing());
  player.UnRegisterView(&view);
}

TEST_F(PlayerTest, StreamSwitchWritesNeedASelectedStream) {
  TAVPlayer player(loop);
  // Writing -1 equals the current value, so it passes, while index 0 has no stream on an empty
  // player and is refused with the matching text.
  EXPECT_NO_THROW(player.SetVideoStreamIndex(-1)) << "the current value changes nothing";
  struct Case {
    void (TAVPlayer::*write)(int);
    const char* error;
  } cases[] = {{&TAVPlayer::SetVideoStreamIndex, "Invalid Video Stream Index"},
               {&TAVPlayer::SetAudioStreamIndex, "Invalid Audio Stream Index"},
               {&TAVPlayer::SetSubtitleStreamIndex, "Invalid Subtitle Stream Index"}};
  for (const auto& c : cases) {
    try {
      (player.*c.write)(0);
      ADD_FAILURE() << "no error: " << c.error;
    } catch (const EAVError& error) {
      EXPECT_STREQ(error.what(), c.error);
    }
  }
  // A refused write leaves the index at -1.
  EXPECT_EQ(player.VideoStreamIndex(), -1);
}

TEST_F(PlayerTest, PositionWriteWithoutASourceDoesNothing) {
  TAVPlayer player(loop);
  player.SetPosition(12.5);
  EXPECT_EQ(player.Position(), 0.0);
}

TEST_F(PlayerTest, CoverImageSizesEveryViewAndIsCopied) {
  TRecordingView first, second;
  TAVPlayer player(loop);
  player.RegisterView(&first);
  player.RegisterView(&second);
  player.RegisterView(&second);
  player.UnRegisterView(&second);  // removes one occurrence only
  TAVMemoryBitmap cover(6, 4, 8);
  // Sets byte 23 of row 3 so the read below shows the bitmap's contents reached the player.
  cover.Row(3)[6 * 4 - 1] = 0x5A;
  player.SetCoverImage(cover);
  EXPECT_EQ(first.Sizes, (std::vector<std::pair<int, int>>{{6, 4}}));
  // The second view was registered twice and removed once, so it still gets exactly one size.
  EXPECT_EQ(second.Sizes, (std::vector<std::pair<int, int>>{{6, 4}}));
  EXPECT_EQ(player.CoverImage().Row(3)[6 * 4 - 1], 0x5A);
}

TEST_F(PlayerTest, FailedBlockingOpenRaisesWithThePrefix) {
  TAVPlayer player(loop);
  try {
    player.OpenMovie("/nonexistent/clip.mp4", false, true);
    FAIL() << "no error";
  } catch (const EAVError& error) {
    // rfind with position 0 matches only at the start, so this checks the message begins with the
    // prefix.
    EXPECT_EQ(std::string(error.what()).rfind("Failed to open the file:", 0), 0u) << error.what();
  }
  EXPECT_FALSE(player.Internals().StateTimerEnabled());
  EXPECT_FALSE(player.Playing());
}

TEST_F(PlayerTest, FailedNonBlockingOpenReportsOnTheUIThread) {
  TAVPlayer player(loop);
  std::string reported;
  std::thread::id reportedOn;
  player.OnConnectionError = [&](TAVPlayer* sender, const std::string& error) {
    EXPECT_EQ(sender, &player);
    reported = error;
    reportedOn = std::this_thread::get_id();
  };
  int finished = 0;
  player.OnPlaybackFinished = [&](TAVPlayer*) { ++finished; };
  player.OpenMovie("/nonexistent/clip.mp4", false, false);
  // A non-blocking open starts the state timer; the close below must stop it again.
  EXPECT_TRUE(player.Internals().StateTimerEnabled());
  ASSERT_TRUE(loop.RunUntil([&] { return !reported.empty(); }, std::chrono::seconds(10)));
  // The failure is reported on the thread running the loop, not on the thread that opened.
  EXPECT_EQ(reportedOn, std::this_thread::get_id());
  EXPECT_EQ(reported, player.LastErrorMessage());

  // Nothing plays, so a stray end-of-file signal is dropped without an event.
  player.Internals().SetPlaybackFinished();
  // With nothing playing, the pending end-of-file flag is cleared within this time and
  // OnPlaybackFinished is never raised.
  loop.RunFor(std::chrono::milliseconds(120));
  EXPECT_FALSE(player.Internals().PlaybackFinishedPending());
  EXPECT_EQ(finished, 0);
  player.CloseMovie();
  EXPECT_FALSE(player.Internals().StateTimerEnabled());
}

TEST_F(PlayerTest, CloseDuringANonBlockingOpenReturns) {
  TAVPlayer player(loop);
  player.OnConnectionError = [](TAVPlayer*, const std::string&) {};
  player.OpenMovie("/nonexistent/clip.mp4", false, false);
  player.CloseMovie();  // waits for the open thread while serving its hand-over
  EXPECT_FALSE(player.Playing());
}

TEST_F(PlayerTest, EachPlayerReceivesOnlyItsOwnThreadsLogLines) {
  TAVPlayer first(loop), second(loop);
  first.SetLogLevel(TAVLogLevel::llError);
  second.SetLogLevel(TAVLogLevel::llError);
  std::vector<std::string> firstLines, secondLines;
  first.OnLog = [&](TAVPlayer*, int, const std::string& text) { firstLines.push_back(text); };
  second.OnLog = [&](TAVPlayer*, int, const std::string& text) {
    secondLines.push_back(text);
    throw std::runtime_error("a failing handler");
  };
  auto work = [](TAVPlayer* player, const char* tag) {
    // Ties av_log output from this thread to the given player for the scope, so each player sees
    // only its own thread's 100 error lines.
    TThreadLoggerScope scope(&player->Internals());
    av_log(nullptr, AV_LOG_WARNING, "%s warning\n", tag);  // below the level
    for (int i = 0; i < 100; ++i) av_log(nullptr, AV_LOG_ERROR, "%s error %d\n", tag, i);
  };
  TEngineThread a(
      "a", [&] { work(&first, "first"); }, false);
  TEngineThread b(
      "b", [&] { work(&second, "second"); }, false);
  a.WaitFor();
  b.WaitFor();
  ASSERT_EQ(firstLines.size(), 100u);
  ASSERT_EQ(secondLines.size(), 100u);
  for (auto& line : firstLines) EXPECT_EQ(line.rfind("first error", 0), 0u);
  for (auto& line : secondLines) EXPECT_EQ(line.rfind("second error", 0), 0u);
  EXPECT_EQ(first.LastErrorMessage(), "first error 99\n");
  // The second handler throws on each line, yet its player still records the last line, and thread
  // b's ErrorText stays empty because the exception never leaves the callback.
  EXPECT_EQ(second.LastErrorMessage(), "second error 99\n") << "kept although the handler failed";
  EXPECT_TRUE(b.ErrorText().empty()) << "the handler's error never left the callback";
}

TEST_F(PlayerTest, PauseAndStepWithoutStreams) {
  TAVPlayer player(loop);
  player.Pause();
  EXPECT_TRUE(player.Paused());
  player.StepForward();  // resumes; nothing open to step
  EXPECT_FALSE(player.Paused());
  player.Play();
  EXPECT_FALSE(player.Paused());
}

}  // namespace
}  // namespace velloran
