// Reading the playback speed out of filter chains, and the media time of tempo-filtered sound.
#include "playbackspeed.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velloran {
namespace {

TEST(PlaybackSpeed, ReadsTheSpeedFiltersOfAChain) {
  struct Case {
    const char* chain;
    double ptsScale, tempo;
  } cases[] = {
      {"", 1, 1},
      {"setpts=2.0*PTS", 2, 1},
      {"setpts=0.5*PTS", 0.5, 1},
      {"setpts=PTS/4", 0.25, 1},
      {"setpts=PTS*3", 3, 1},
      {"setpts=expr=0.5*PTS", 0.5, 1},
      {"setpts='0.5*PTS'", 0.5, 1},
      {"hflip, setpts=0.5*PTS ,vflip", 0.5, 1},
      {"setpts=PTS-STARTPTS", 1, 1},  // not a scale: left as it is
      {"setpts=0*PTS", 1, 1},
      {"atempo=2.0", 1, 2},
      {"atempo=0.5", 1, 0.5},
      {"atempo=2.0,atempo=2.0", 1, 4},
      {"atempo=tempo=1.5", 1, 1.5},
      {"atempo", 1, 1},
      {"atempo=fast", 1, 1},
      {"volume=0.5,atempo=2", 1, 2},
      {"atempofoo=2", 1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(VideoPtsScale(c.chain), c.ptsScale) << c.chain;
    EXPECT_DOUBLE_EQ(AudioTempo(c.chain), c.tempo) << c.chain;
  }
  EXPECT_DOUBLE_EQ(VideoMediaTime(8.0, 2.0), 4.0);
  EXPECT_DOUBLE_EQ(VideoMediaTime(2.0, 0.5), 4.0);
}

TEST(PlaybackSpeed, TempoOutputIsTimedFromTheChainsFirstInput) {
  TTempoTimeline timeline;
  timeline.Restart(2.0);
  timeline.NoteInput(NAN);  // no timestamp yet: not the start
  timeline.NoteInput(6.0);
  timeline.NoteInput(6.5);  // later inputs do not move the start
  EXPECT_DOUBLE_EQ(timeline.TakeOutput(0.1), 6.0);
  EXPECT_DOUBLE_EQ(timeline.TakeOutput(0.1), 6.2) << "each output second is two media seconds";
  EXPECT_DOUBLE_EQ(timeline.TakeOutput(0.1), 6.4);

  timeline.Restart(0.5);  // a new chain after a seek
  EXPECT_TRUE(std::isnan(timeline.TakeOutput(0.1))) << "unknown until an input is timed";
  timeline.Restart(0.5);
  timeline.NoteInput(1.0);
  EXPECT_DOUBLE_EQ(timeline.TakeOutput(0.2), 1.0);
  EXPECT_DOUBLE_EQ(timeline.TakeOutput(0.2), 1.1);
}

}  // namespace
}  // namespace velloran
