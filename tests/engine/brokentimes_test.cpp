// Files whose times lie, restart or leave holes play whole and in sync: every picture in
// order, the sound's clock beside the pictures, a position that never goes back, and a length
// that grows past a header that says less.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "player.h"
#include "testview.h"

namespace velloran {
namespace {

using namespace std::chrono_literals;

struct TBrokenFile {
  std::string name;
  int pictures;            // barcodes 0 .. pictures - 1 are in the file
  int holeFirst, holeEnd;  // barcodes [holeFirst, holeEnd) are not
  double length;           // seconds of content
};

void PrintTo(const TBrokenFile& file, std::ostream* os) { *os << file.name; }

struct TPlayed {
  std::vector<int> indexes;
  std::vector<double> avDiffs;  // |audio clock - picture time| at each picture shown
  double largestStepBack = 0;   // of Position while playing
  double lastPosition = 0;
  double duration = 0;
};

TPlayed PlayToTheEnd(const std::string& name) {
  TManualHostLoop loop;
  testing::TTestView view;
  TAVPlayer player(loop);
  TPlayed played;
  int finished = 0;
  player.SetFrameDrop(false);  // a late picture shows late: the order and the sync tell
  player.RegisterView(&view);
  player.OnPlaybackFinished = [&](TAVPlayer*) { ++finished; };
  player.OnVideoDisplay = [&](TAVPlayer* p, AVFrame*) {
    const double diff = p->AudioClock() - p->PictureTimeBeingShown();
    if (!std::isnan(diff)) played.avDiffs.push_back(std::fabs(diff));
  };
  player.OpenMovie(testing::FixturePath(name));
  double last = 0;
  loop.RunUntil(
      [&] {
        const double now = player.Position();
        played.largestStepBack = std::max(played.largestStepBack, last - now);
        last = now;
        return finished > 0;
      },
      30s);
  loop.RunFor(300ms);  // the last pictures
  played.lastPosition = player.Position();
  played.duration = player.Duration();
  played.indexes = view.Indexes();
  player.CloseMovie();
  player.UnRegisterView(&view);
  return played;
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

class BrokenTimesTest : public ::testing::TestWithParam<TBrokenFile> {};

TEST_P(BrokenTimesTest, PlaysWholeAndInSync) {
  const TBrokenFile& file = GetParam();
  const TPlayed played = PlayToTheEnd(file.name);
  std::vector<int> expected;
  for (int i = 0; i < file.pictures; ++i)
    if (i < file.holeFirst || i >= file.holeEnd) expected.push_back(i);
  EXPECT_EQ(played.indexes, expected);
  ASSERT_FALSE(played.avDiffs.empty());
  EXPECT_LE(Percentile(played.avDiffs, 0.9), 0.1) << "median " << Percentile(played.avDiffs, 0.5);
  EXPECT_LE(Percentile(played.avDiffs, 1.0), 0.3) << "across a hole too";
  EXPECT_LE(played.largestStepBack, 0.1);
  EXPECT_NEAR(played.lastPosition, file.length, 0.3);
  EXPECT_GE(played.duration, file.length - 0.3);
}

INSTANTIATE_TEST_SUITE_P(Files, BrokenTimesTest,
                         ::testing::Values(TBrokenFile{"ogg_lying_audio.ogg", 180, 0, 0, 6.0},
                                           TBrokenFile{"mkv_restart.mkv", 100, 0, 0, 4.0},
                                           TBrokenFile{"asf_hole.asf", 150, 68, 95, 6.0}),
                         [](const auto& param) {
                           std::string name = param.param.name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
}  // namespace velloran
