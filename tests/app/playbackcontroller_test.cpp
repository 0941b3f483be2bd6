// The playback controller without a window: time texts, volume steps and mute.
#include "playbackcontroller.h"

#include <gtest/gtest.h>

#include <cmath>

#include "playbackspeed.h"
#include "speeds.h"

namespace velloran::testing {
namespace {

TEST(PlaybackControllerTest, FormatsElapsedAndTotalTimes) {
  const struct {
    double position, duration;
    const char* text;
  } cases[] = {{0, 10, "0:00:00 / 0:00:10"},    {65.9, 3600, "0:01:05 / 1:00:00"}, {7322, 9000, "2:02:02 / 2:30:00"},
               {12, -9.2e12, "0:00:12 / live"}, {-3, 0, "0:00:00 / live"},         {NAN, 90, "0:00:00 / 0:01:30"}};
  for (const auto& c : cases) EXPECT_EQ(TPlaybackController::TimeText(c.position, c.duration), c.text) << c.text;
  EXPECT_EQ(TPlaybackController::ResumedText(40.4), "Resumed at 0:40");
  EXPECT_EQ(TPlaybackController::ResumedText(3725), "Resumed at 62:05");
}

TEST(PlaybackControllerTest, VolumeStepsStayInRangeAndMuteGivesTheVolumeBack) {
  TManualHostLoop loop;
  TAVPlayer player{loop};
  TPlaybackController playback(player);
  player.SetVolume(0.98);
  EXPECT_DOUBLE_EQ(playback.StepVolume(0.05), 1.0);
  player.SetVolume(0.6);
  EXPECT_DOUBLE_EQ(playback.ToggleMute(), 0.0);
  player.SetVolume(0.0);
  EXPECT_TRUE(playback.Muted());
  EXPECT_DOUBLE_EQ(playback.ToggleMute(), 0.6);
  player.SetVolume(0.6);
  EXPECT_DOUBLE_EQ(playback.ToggleMute(), 0.0);
  player.SetVolume(0.0);
  // A step while muted starts from the volume the mute took away.
  EXPECT_NEAR(playback.StepVolume(-0.05), 0.55, 1e-9);
  EXPECT_FALSE(playback.Muted());
  player.SetVolume(0.02);
  EXPECT_DOUBLE_EQ(playback.StepVolume(-0.05), 0.0);
  // A volume set outright is kept in range and ends a mute too.
  EXPECT_DOUBLE_EQ(playback.ToggleMute(), 0.0);
  EXPECT_DOUBLE_EQ(playback.SetVolumeTo(1.7), 1.0);
  EXPECT_FALSE(playback.Muted());
  EXPECT_DOUBLE_EQ(playback.SetVolumeTo(-0.2), 0.0);
}

// Each row's filters play at its rate; the nearest speed is taken on a logarithmic scale.
TEST(PlaybackControllerTest, SpeedRowsAgreeWithTheirFiltersAndAreFoundByRate) {
  for (const TSpeed& speed : Speeds()) {
    SCOPED_TRACE(speed.Help);
    EXPECT_DOUBLE_EQ(1 / VideoPtsScale(speed.VideoFilters), speed.Rate);
    EXPECT_DOUBLE_EQ(AudioTempo(speed.AudioFilters), speed.Rate);
    EXPECT_EQ(&NearestSpeed(speed.Rate), &speed);
  }
  EXPECT_EQ(NormalSpeed().Rate, 1.0);
  EXPECT_EQ(NearestSpeed(0.01).Rate, SlowestRate());
  EXPECT_EQ(NearestSpeed(100).Rate, FastestRate());
}

TEST(PlaybackControllerTest, ASpeedSetsItsFiltersAndClock) {
  TManualHostLoop loop;
  TAVPlayer player{loop};
  TPlaybackController playback(player);
  EXPECT_EQ(&playback.Speed(), &NormalSpeed());
  for (const TSpeed& speed : Speeds()) {
    SCOPED_TRACE(speed.Help);
    const TAVClock before = player.ClockType();
    playback.SetSpeed(speed);
    EXPECT_EQ(&playback.Speed(), &speed);
    EXPECT_EQ(player.VideoFilters(), speed.VideoFilters);
    EXPECT_EQ(player.AudioFilters(), speed.AudioFilters);
    // The video clock stays the master once a speed asked for it.
    EXPECT_EQ(player.ClockType(), speed.VideoClock ? TAVClock::clVideo : before);
  }
}

}  // namespace
}  // namespace velloran::testing
