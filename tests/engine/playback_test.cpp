// Whole playback through the real engine, headless, checking which pictures were shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "averror.h"
#include "fixtures.h"
#include "playerprobe.h"
#include "testview.h"

namespace velloran {
namespace {

using namespace std::chrono_literals;
using testing::FixturePath;
using testing::TTestView;

// The view is registered on construction, and every reported end is counted in finished. RunUntil
// pumps the loop for up to 20 s unless given another limit.
class PlaybackTest : public ::testing::Test {
 protected:
  PlaybackTest() {
    player.RegisterView(&view);
    player.OnPlaybackFinished = [this](TAVPlayer*) { ++finished; };
  }
  ~PlaybackTest() override {
    player.CloseMovie();
    player.UnRegisterView(&view);
  }
  bool RunUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 20s) {
    return loop.RunUntil(pred, timeout);
  }
  // adjacent_find looks for the first pair with a >= b, and none means strictly increasing. An
  // empty or one-element vector passes.
  static bool StrictlyIncreasing(const std::vector<int>& v) {
    return std::adjacent_find(v.begin(), v.end(), [](int a, int b) { return a >= b; }) == v.end();
  }

  TManualHostLoop loop;
  TTestView view;
  TAVPlayer player{loop};
  int finished = 0;
};

TEST_F(PlaybackTest, PlaysEveryPictureInOrderAndFinishes) {
  // With frame dropping off, all 50 pictures must be shown, so the indexes can be compared
  // exactly.
  player.SetFrameDrop(false);
  int started = 0;
  player.OnStart = [&](TAVPlayer*) { ++started; };
  player.OpenMovie(FixturePath("clip_h264_aac.mp4"));
  // The blocking open has fired OnStart exactly once by the time it returns.
  EXPECT_EQ(started, 1);
  EXPECT_TRUE(player.Playing());
  EXPECT_NEAR(player.Duration(), 2.0, 0.1);
  EXPECT_EQ(player.VideoWidth(), 320);
  EXPECT_EQ(player.VideoHeight(), 240);
  EXPECT_EQ(player.VideoStreamCount(), 1);
  // 50 pictures in the 2 s clip is 25 per second.
  ASSERT_TRUE(RunUntil([&] { return finished > 0 && player.ShownPictures() >= 50; }));
  std::vector<int> expected(50);
  for (int i = 0; i < 50; ++i) expected[static_cast<size_t>(i)] = i;
  EXPECT_EQ(view.Indexes(), expected);
  EXPECT_EQ(view.Sizes.back(), std::make_pair(320, 240));
  EXPECT_TRUE(player.Playing()) << "stays open at the end";
  EXPECT_LE(player.Position(), player.Duration());
  loop.RunFor(200ms);
  // After a further 200 ms finished is still 1, so the end is reported once.
  EXPECT_EQ(finished, 1);
}

TEST_F(PlaybackTest, DroppedPicturesNeverReorder) {
  player.OpenMovie(FixturePath("clip_mpeg4.avi"));
  // Every picture is either shown or dropped, and what is shown keeps its order.
  EXPECT_TRUE(RunUntil([&] { return player.ShownPictures() + player.DroppedPictures() == 50; }));
  EXPECT_TRUE(StrictlyIncreasing(view.Indexes()));
}

TEST_F(PlaybackTest, BlockingOpenErrorsCarryThePrefixAndTheReason) {
  struct Case {
    std::string movie;
    std::vector<std::string> options;
    std::string reason;
  } cases[] = {
      {"/nonexistent/clip.mp4", {}, "Can not open file /nonexistent/clip.mp4 with error!"},
      {FixturePath("clip_h264_aac.mp4"), {"icy=1"}, "Option icy not found!"},
  };
  for (const auto& c : cases) {
    player.SetOptions(c.options);
    try {
      player.OpenMovie(c.movie);
      ADD_FAILURE() << "opened " << c.movie;
    } catch (const EAVError& error) {
      EXPECT_EQ(std::string(error.what()).rfind("Failed to open the file:" + c.reason, 0), 0u) << error.what();
    }
    EXPECT_FALSE(player.Playing());
    player.CloseMovie();
  }
}

TEST_F(PlaybackTest, UnknownOptionsAreIgnored) {
  // An option nothing recognises does not stop the open.
  player.SetOptions({"no_such_option_anywhere=5"});
  EXPECT_NO_THROW(player.OpenMovie(FixturePath("clip_h264_aac.mp4")));
}

TEST_F(PlaybackTest, NonBlockingOpenStartsOnTheUIThread) {
  std::thread::id startedOn;
  player.OnStart = [&](TAVPlayer*) { startedOn = std::this_thread::get_id(); };
  // Not paused and non-blocking, yet OnStart still arrives on the test thread, which pumps the
  // loop.
  player.OpenMovie(FixturePath("clip_h264_aac.mp4"), false, false);
  ASSERT_TRUE(RunUntil([&] { return player.ShownPictures() > 3; }));
  EXPECT_EQ(startedOn, std::this_thread::get_id());
}

TEST_F(PlaybackTest, OpenPausedShowsTheFirstPictureAndStaysPaused) {
  // Opened paused and blocking.
  player.OpenMovie(FixturePath("clip_h264_aac_10s.mp4"), true, true);
  ASSERT_TRUE(RunUntil([&] { return player.ShownPictures() == 1; }));
  // Pumping on after the first picture shows that nothing more appears while paused.
  loop.RunFor(300ms);
  EXPECT_TRUE(player.Paused());
  EXPECT_EQ(view.Indexes(), std::vector<int>{0});

  player.SetPosition(4.0);  // a seek while paused presents one picture there
  ASSERT_TRUE(RunUntil([&] { return player.ShownPictures() == 2; }));
  loop.RunFor(300ms);
  EXPECT_TRUE(player.Paused());
  ASSERT_EQ(view.Shown.size(), 2u);
  // 4 s × 25 pictures per second gives index 100.
  EXPECT_EQ(view.Shown[1].index, 100) << "key frame at 4 s";

  player.StepForward();  // exactly one more picture
  ASSERT_TRUE(RunUntil([&] { return player.ShownPictures() == 3; }));
  loop.RunFor(300ms);
  EXPECT_TRUE(player.Paused());
  // StepForward shows index 101 and stays paused.
  EXPECT_EQ(view.Indexes(), (std::vector<int>{0, 100, 101}));
}

TEST_F(PlaybackTest, TheLatestOfSeeksInARowWins) {
  // Keys pressed in a row: each seek arrives while the one before may still be pending.
  player.OpenMovie(FixturePath("clip_h264_aac_10s.mp4"), true, true);
  ASSERT_TRUE(RunUntil([&] { return player.ShownPictures() == 1; }));
  for (double target : {2.0, 4.0, 6.0}) player.SetPosition(target);
  // Position reports the latest target, 6.0, before that seek has been served.
  EXPECT_DOUBLE_EQ(player.Position(), 6.0);
  // 6 s × 25 pictures per second gives index 150.
  ASSERT_TRUE(RunUntil([&] { return !view.Shown.empty() && view.Shown.back().index == 150; }))
      << "last picture " << view.Shown.back().index;
  loop.RunFor(300ms);
  EXPECT_EQ(view.Shown.back().index, 150);
  // A key-frame seek reads the key frame's time from the index, which may be its decoding time.
  EXPECT_NEAR(player.Position(), 6.0, 0.1);
  EXPECT_TRUE(player.Paused());
}

TEST_F(PlaybackTest, LoopRestartsAtTheBeginningAfterFinishing) {
  player.SetLoop(true);
  player.OpenMovie(FixturePath("clip_h264_aac.mp4"));
  ASSERT_TRUE(RunUntil([&] {
    auto shown = view.Indexes();
    // An index below 10 shown after more than 20 pictures, with one reported end, means playback
    // started again from the beginning.
    return finished == 1 && !shown.empty() && shown.back() < 10 && shown.size() > 20;
  }));
  EXPECT_EQ(finished, 1);
}

TEST_F(PlaybackTest, PlayRangeSetsDurationAndStopsAtItsEnd) {
  player.SetStartTime(400000);
  player.SetEndTime(1400000);
  player.OpenMovie(FixturePath("clip_h264_aac_10s.mp4"));
  // The times are in microseconds: (1400000 − 400000) / 1000000 = 1.0 s.
  EXPECT_DOUBLE_EQ(player.Duration(), 1.0);
  ASSERT_TRUE(RunUntil([&] { return finished > 0; }));
  loop.RunFor(300ms);
  const auto shown = view.Indexes();
  ASSERT_FALSE(shown.empty());
  // 1.4 s at 40 ms per picture is index 35, with 3 pictures of tolerance.
  EXPECT_LE(shown.back(), 1400 / 40 + 3) << "packets past the end are dropped";
  EXPECT_LE(player.Position(), 1.0);
}

TEST_F(PlaybackTest, OddWidthsAreAlignedToSixteen) {
  const std::pair<const char*, std::pair<int, int>> table[] = {{"clip_1366x768.mp4", {1360, 768}},
                                                               {"clip_1370x576.mp4", {1376, 576}}};
  for (const auto& [name, size] : table) {
    view.Shown.clear();
    player.SetFrameDrop(false);
    player.OpenMovie(FixturePath(name));
    ASSERT_TRUE(RunUntil([&] { return player.ShownPictures() >= 5; })) << name;
    EXPECT_EQ(player.VideoWidth(), size.first) << name;
    EXPECT_EQ(player.VideoHeight(), size.second) << name;
    EXPECT_EQ(view.Sizes.back(), size) << name;
    for (const auto& picture : view.Shown) {
      EXPECT_EQ(picture.width, size.first) << name;
      EXPECT_GE(picture.index, 0) << name;
    }
    player.CloseMovie();
  }
}

TEST_F(PlaybackTest, VideoFiltersApplyLiveAndDiscardQueuedPictures) {
  player.SetFrameDrop(false);
  player.OpenMovie(FixturePath("clip_h264_aac_10s.mp4"));
  ASSERT_TRUE(RunUntil([&] { return player.ShownPictures() >= 5; }));
  // The new chain halves the timestamp of each picture.
  player.SetVideoFilters("setpts=0.5*PTS");
  ASSERT_TRUE(RunUntil([&] { return player.ShownPictures() >= 40; }));
  // Pictures made by the new chain carry half their timestamps.
  const auto& first = view.Shown.front();
  const auto& last = view.Shown.back();
  ASSERT_GT(last.index, first.index);
  // The timestamp step per index is measured from the first five pictures, which came from the old
  // chain. The last picture's timestamp divided by its index times that step should come to about
  // 0.5.
  const double perIndexBefore =
      static_cast<double>(view.Shown[4].pts - first.pts) / (view.Shown[4].index - first.index);
  const double ptsLast = static_cast<double>(last.pts);
  EXPECT_NEAR(ptsLast / (last.index * perIndexBefore), 0.5, 0.05);
  EXPECT_TRUE(StrictlyIncreasing(view.Indexes()));
}

TEST_F(PlaybackTest, InvalidVideoFiltersStopPicturesButNotThePlayer) {
  // The invalid chain leaves no picture shown, but the player stays open.
  player.SetVideoFilters("no_such_filter=1");
  player.OpenMovie(FixturePath("clip_h264_aac.mp4"));
  loop.RunFor(300ms);
  EXPECT_EQ(player.ShownPictures(), 0);
  EXPECT_TRUE(player.Playing());
}

TEST_F(PlaybackTest, BadSourcesFailCleanly) {
  for (const char* name : {"garbage.bin", "subtitle_only.mkv"}) {
    // Random bytes and a file with only subtitles both make the open throw.
    EXPECT_THROW(player.OpenMovie(FixturePath(name)), EAVError) << name;
    player.CloseMovie();
  }
  // A truncated file plays what it has and finishes.
  player.OpenMovie(FixturePath("clip_h264_aac_truncated.mp4"));
  ASSERT_TRUE(RunUntil([&] { return finished > 0; }));
}

// The first part of a recording whose tracks lie in long runs: the index lists samples past
// the cut, and reading reports the end of the file for each of them between good packets.
// What is there plays, and then the file ends.
TEST_F(PlaybackTest, ACutOffFilePlaysWhatItHasAndEnds) {
  // Sound up to 7.8 s, no picture at all.
  player.OpenMovie(FixturePath("clip_chunked_cut.mp4"));
  double position = 0;
  ASSERT_TRUE(RunUntil(
      [&] {
        // Keeps the highest position seen before the end is reported.
        position = std::max(position, player.Position());
        return finished > 0;
      },
      30s))
      << "position " << player.Position();
  EXPECT_NEAR(position, 7.8, 0.5);
  player.CloseMovie();

  // Every picture, no sound: the pictures tell the time.
  finished = 0;
  player.SetFrameDrop(false);
  player.OpenMovie(FixturePath("clip_chunked_video_first_cut.mp4"));
  ASSERT_TRUE(RunUntil([&] { return finished > 0; }, 30s));
  loop.RunFor(500ms);
  // 250 pictures at 25 per second: the last one starts at 249 × 0.04 = 9.96 s.
  EXPECT_NEAR(player.Position(), 9.96, 0.2);
  std::vector<int> all(250);
  for (int i = 0; i < 250; ++i) all[static_cast<size_t>(i)] = i;
  EXPECT_EQ(view.Indexes(), all);
}

TEST_F(PlaybackTest, RepeatedOpenAndCloseReleasesEverything) {
  for (int i = 0; i < 200; ++i) {
    // Even rounds open paused and odd rounds playing. Every tenth round pumps 5 ms, so some closes
    // come after playback has begun.
    player.OpenMovie(FixturePath("clip_h264_aac.mp4"), i % 2 == 0, true);
    if (i % 10 == 0) loop.RunFor(5ms);
    player.CloseMovie();
    ASSERT_FALSE(player.Playing());
  }
}

TEST_F(PlaybackTest, RequestsLeftUnservedAtCloseDoNotReachTheNextSource) {
  // Paused with full queues, the read thread serves no stream switch: the request is still
  // pending when the source closes. The next source has no audio stream to switch.
  player.OpenMovie(FixturePath("two_audio_streams.mkv"), true, true);
  loop.RunFor(400ms);
  player.SetAudioStreamIndex(1);
  player.SetPosition(3.0);
  player.CloseMovie();
  // The close must have cleared the seek that was still pending.
  EXPECT_FALSE(TPlayerProbe(player).SeekPending());
  player.SetFrameDrop(false);
  player.OpenMovie(FixturePath("clip_h264_noaudio.mkv"));
  ASSERT_TRUE(RunUntil([&] { return player.ShownPictures() >= 3; }));
  // The next source starts at picture 0, so the earlier seek to 3 s did not carry over.
  EXPECT_EQ(view.Indexes().front(), 0) << "no seek left over from the previous source";
  EXPECT_TRUE(player.Playing());
}

TEST_F(PlaybackTest, CloseInTheMiddleOfANonBlockingOpenReturns) {
  player.OnConnectionError = [](TAVPlayer*, const std::string&) {};
  for (int i = 0; i < 20; ++i) {
    player.OpenMovie(FixturePath("clip_h264_aac.mp4"), false, false);
    // A sleep of 0 to 4 ms moves the close to different points inside the open.
    std::this_thread::sleep_for(std::chrono::milliseconds(i % 5));
    player.CloseMovie();
    EXPECT_FALSE(player.Playing());
  }
}

}  // namespace
}  // namespace velloran
