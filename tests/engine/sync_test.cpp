// Sync on containers that time their packets the way real files do: the master clock only
// moves forward while one packet sequence plays.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

#include "fixtures.h"
#include "player.h"
#include "testview.h"

namespace velloran {
namespace {

using namespace std::chrono_literals;

// The audio clock is re-anchored at each output callback, so scheduling jitter may set it a
// few milliseconds back; anything beyond this is a fault.
constexpr double kJitterSeconds = 0.05;

class SyncTest : public ::testing::TestWithParam<std::string> {};

TEST_P(SyncTest, MasterClockNeverRunsBackwards) {
  TManualHostLoop loop;
  testing::TTestView view;
  TAVPlayer player(loop);
  player.RegisterView(&view);
  player.OpenMovie(testing::FixturePath(GetParam()));
  ASSERT_EQ(player.MasterClockKind(), TAVClock::clAudio);

  double last = NAN, worstStepBack = 0;
  int samples = 0;
  loop.RunUntil(
      [&] {
        const double now = player.MasterClockValue();
        if (std::isnan(now)) return false;
        if (!std::isnan(last)) worstStepBack = std::max(worstStepBack, last - now);
        last = now;
        ++samples;
        return now >= 2.5;
      },
      20s);
  player.CloseMovie();
  player.UnRegisterView(&view);

  EXPECT_GE(last, 2.5) << "the clock reached 2.5 s";
  EXPECT_GT(samples, 50);
  EXPECT_LE(worstStepBack, kJitterSeconds);
  EXPECT_GE(view.Shown.size(), 40u);
}

INSTANTIATE_TEST_SUITE_P(Containers, SyncTest,
                         ::testing::Values("sync_theora_vorbis.ogv", "sync_mpeg4_aac51.mkv", "sync_wmv2_wma2.wmv",
                                           "clip_h264_aac_10s.mp4"),
                         [](const auto& param) {
                           std::string name = param.param;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
}  // namespace velloran
