// The speed buttons with the position bar: seeks land where asked at every speed, the bar
// shows media seconds, and a sound-only file after Faster is clocked by its sound.
#include <QTest>
#include <cmath>
#include <vector>

#include "apptest.h"
#include "avview.h"
#include "barcode.h"
#include "controls.h"

namespace velloran::testing {
namespace {

constexpr double kFrameSeconds = 0.04;  // the clip's 25 pictures per second

class SpeedTest : public AppTest {
 protected:
  // Opens the ten-second clip through the Open button and notes, for every picture handed
  // to the window's view, its barcode and the player's Position at that moment.
  TRecordingMain& OpenClip() {
    TRecordingMain& main = Show();
    FDialogs.OpenAnswers.push_back({CopyFixture("clip_h264_aac_10s.mp4", "ten.mp4")});
    main.OpnBtn1DblClick();
    Probe(main).Velloran1().OnVideoDisplay = [this](TAVPlayer* player, AVFrame* frame) {
      const auto index = barcode::ReadIndexBGRA(frame->data[0], frame->linesize[0], frame->width, frame->height);
      FShown.push_back({index.value_or(-1), player->Position()});
    };
    return main;
  }
  // The user drags the thumb to value and lets go.
  static void ReleaseBarAt(TRecordingMain& main, double value) {
    Probe(main).TrackBar1()->setSliderDown(true);
    Probe(main).TrackBar1()->setSliderPosition(static_cast<int>(std::lround(value * 1000)));
    Probe(main).TrackBar1()->setSliderDown(false);
  }
  // The first picture shown from `from` on whose index lies in [first, last]; -1 when none.
  int FirstShown(size_t from, int first, int last) const {
    for (size_t i = from; i < FShown.size(); ++i)
      if (FShown[i].index >= first && FShown[i].index <= last) return static_cast<int>(i);
    return -1;
  }
  int ViewIndex(TRecordingMain& main) const {
    const QImage& image = Probe(main).VelloranControl1()->Image();
    return barcode::ReadIndexBGRA(image.constBits(), static_cast<int>(image.bytesPerLine()), image.width(),
                                  image.height())
        .value_or(-1);
  }

  struct TShown {
    int index;
    double position;
  };
  std::vector<TShown> FShown;
};

TEST_F(SpeedTest, SeeksByTheBarLandAtEverySpeed) {
  TRecordingMain& main = OpenClip();
  const double duration = Probe(main).Velloran1().Duration();
  ASSERT_NEAR(duration, 10.0, 0.1);
  // Each target's key frame lies far from where the previous step left playback, so the
  // first picture in its second can only come from the seek.
  const struct {
    TButton* button;
    double target;
  } steps[] = {{Probe(main).SlowBtn(), 7.3}, {Probe(main).PlayBtn(), 3.3}, {Probe(main).FastBtn(), 6.3}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.button->text().toStdString());
    QTest::mouseClick(s.button, Qt::LeftButton);
    EXPECT_NEAR(Probe(main).TrackBar1()->Max(), duration, 0.001);
    Pump(300);  // playing at the new speed

    const size_t before = FShown.size();
    ReleaseBarAt(main, s.target);
    const int keyFrame = static_cast<int>(std::floor(s.target)) * 25;
    ASSERT_TRUE(WaitUntil([&] { return FirstShown(before, keyFrame, keyFrame + 24) >= 0; }, 10000));
    const auto landed = static_cast<size_t>(FirstShown(before, keyFrame, keyFrame + 24));
    EXPECT_NEAR(FShown[landed].index * kFrameSeconds, s.target, 0.1) << "picture shown after the seek";
    EXPECT_NEAR(FShown[landed].position, s.target, 0.1) << "Position when it was shown";

    // Playing on, the bar follows the picture in media seconds.
    Pump(400);
    main.Timer1Timer();
    ASSERT_GT(Probe(main).TrackBar1()->Value(), s.target);
    EXPECT_NEAR(Probe(main).TrackBar1()->Value(), FShown.back().index * kFrameSeconds, 0.25);
  }
  EXPECT_TRUE(FDialogs.Notices.isEmpty()) << FDialogs.Notices.join('\n').toStdString();
}

TEST_F(SpeedTest, PausedSeekAfterSlowerShowsTheTargetAndKeepsTheBarThere) {
  TRecordingMain& main = OpenClip();
  QTest::mouseClick(Probe(main).SlowBtn(), Qt::LeftButton);
  Pump(300);
  QTest::mouseClick(Probe(main).StopBtn(), Qt::LeftButton);
  ASSERT_TRUE(Probe(main).Velloran1().Paused());

  const size_t before = FShown.size();
  ReleaseBarAt(main, 8.3);
  ASSERT_TRUE(WaitUntil([&] { return FirstShown(before, 200, 224) >= 0 && Probe(main).Velloran1().Paused(); }, 10000));
  Pump(400);
  EXPECT_TRUE(Probe(main).Velloran1().Paused());
  EXPECT_NEAR(ViewIndex(main) * kFrameSeconds, 8.3, 0.1) << "the picture on the window's view";
  main.Timer1Timer();
  EXPECT_NEAR(Probe(main).TrackBar1()->Value(), 8.3, 0.1) << "the bar stays at the target, not at 0";
}

TEST_F(SpeedTest, SlowerChangesSpeedWithoutAGapAndKeepsTheBarWithThePicture) {
  TRecordingMain& main = OpenClip();
  // Well into the clip: with timestamps stretched from here, the old timing waited 5 s.
  ReleaseBarAt(main, 5.0);
  ASSERT_TRUE(WaitUntil([&] { return FirstShown(0, 125, 149) >= 0; }, 10000));
  Pump(200);
  QTest::mouseClick(Probe(main).SlowBtn(), Qt::LeftButton);
  const size_t before = FShown.size();
  // Pictures go on at once (no black pause of seconds, no slideshow): at half speed a second
  // shows about half a second of pictures.
  Pump(1000);
  const size_t shown = FShown.size() - before;
  EXPECT_GE(shown, 6u) << "pictures after Slower";
  for (size_t i = before + 3; i < FShown.size(); ++i)
    EXPECT_NEAR(FShown[i].index * kFrameSeconds, FShown[i].position, 0.12) << "picture " << FShown[i].index;
  main.Timer1Timer();
  EXPECT_NEAR(Probe(main).TrackBar1()->Value(), ViewIndex(main) * kFrameSeconds, 0.15) << "bar and picture";
}

// Faster makes the video clock the master for good; a later file with no moving picture (an
// MP3 with cover art) must still be clocked by its sound, or the bar would freeze.
TEST_F(SpeedTest, SoundOnlyFileAfterFasterMovesTheBar) {
  TRecordingMain& main = OpenClip();
  QTest::mouseClick(Probe(main).FastBtn(), Qt::LeftButton);
  ASSERT_EQ(Probe(main).Velloran1().ClockType(), TAVClock::clVideo);

  FDialogs.OpenAnswers.push_back({CopyFixture("cover_art.mp3", "cover.mp3")});
  main.OpnBtn1DblClick();
  ASSERT_TRUE(WaitUntil([&] { return Probe(main).Velloran1().Position() > 0.2; }, 10000));
  main.Timer1Timer();
  const double first = Probe(main).TrackBar1()->Value();
  ASSERT_TRUE(WaitUntil([&] { return Probe(main).Velloran1().Position() > first + 0.3; }, 10000))
      << "frozen at " << first;
  main.Timer1Timer();
  EXPECT_GT(Probe(main).TrackBar1()->Value(), first);
}

}  // namespace
}  // namespace velloran::testing
