// Keys, drops, the time display, full screen and Play at the end, sent to the real window.
#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>

#include "apptest.h"
#include "avview.h"
#include "controls.h"
#include "fixtures.h"
#include "httpserver.h"

namespace velloran::testing {
namespace {

class KeyboardTest : public AppTest {
 protected:
  // The window shown and active (window shortcuts need an active window), playing path.
  TRecordingMain& ShowPlaying(const QStringList& files) {
    // The window is shown and activated before the files open, and the wait past 0.3 s makes sure
    // keys act on a source that is really playing.
    TRecordingMain& main = Show();
    main.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&main));
    main.OpenFileList(files);
    EXPECT_TRUE(WaitUntil([&] { return Probe(main).Velloran1().Position() > 0.3; }, 10000));
    return main;
  }

  static void Key(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(target, key, modifiers);
  }

  static void Drop(QWidget& window, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    // The drop point is in the middle of the width and a third of the way down the window.
    const QPoint at(window.width() / 2, window.height() / 3);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    // The enter event must be accepted before the drop is sent, as a window that refuses it would
    // get no drop in real use.
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
  }
};

TEST_F(KeyboardTest, SpacePlaysAndPausesWhateverButtonHasTheFocus) {
  TRecordingMain& main = ShowPlaying({CopyFixture("clip_h264_aac_10s.mp4", "ten.mp4")});
  // Space is tried with focus on the Open button and then on Play; each time it toggles pause
  // instead of pressing the focused button.
  for (QWidget* focus : {static_cast<QWidget*>(Probe(main).OpnBtn1()), static_cast<QWidget*>(Probe(main).PlayBtn())}) {
    focus->setFocus();
    Key(focus, Qt::Key_Space);
    ASSERT_TRUE(WaitUntil([&] { return Probe(main).Velloran1().Paused(); }, 3000)) << focus->objectName().toStdString();
    Key(focus, Qt::Key_Space);
    ASSERT_TRUE(WaitUntil([&] { return !Probe(main).Velloran1().Paused(); }, 3000))
        << focus->objectName().toStdString();
  }
  // The focused Open button was not clicked by the key.
  EXPECT_TRUE(FDialogs.OpenRequests.empty());

  // Typing in a text field keeps its keys.
  Probe(main).Edit1()->show();
  // In the text field, Space is typed as a character and leaves playback running.
  Probe(main).Edit1()->setFocus();
  QTest::keyClicks(Probe(main).Edit1(), "a b");
  EXPECT_EQ(Probe(main).Edit1()->text(), "a b");
  EXPECT_FALSE(Probe(main).Velloran1().Paused());
}

// The bar shows the picture at the time the thumb was left; the arrows jump by key frames.
TEST_F(KeyboardTest, TheBarSeeksExactlyAndTheArrowsByKeyFrames) {
  TRecordingMain& main = ShowPlaying({CopyFixture("clip_h264_aac_10s.mp4", "ten.mp4")});
  Key(Probe(main).PlayBtn(), Qt::Key_Space);
  ASSERT_TRUE(WaitUntil([&] { return Probe(main).Velloran1().Paused(); }, 3000));
  // Pressing, moving and releasing the thumb seeks to 6300 on the bar, which counts milliseconds,
  // so 6.3 s.
  Probe(main).TrackBar1()->setSliderDown(true);
  Probe(main).TrackBar1()->setSliderPosition(6300);
  Probe(main).TrackBar1()->setSliderDown(false);
  const int shown = Probe(main).Velloran1().ShownPictures();
  // A newly shown picture marks the end of the seek.
  ASSERT_TRUE(WaitUntil([&] { return Probe(main).Velloran1().ShownPictures() > shown; }, 5000));
  // An exact seek lands within 10 ms of 6.3 s rather than on the key frame at 6 s.
  EXPECT_NEAR(Probe(main).Velloran1().Position(), 6.3, 0.01) << "not the key frame at 6 s";

  Probe(main).TrackBar1()->setFocus();
  Key(Probe(main).TrackBar1(), Qt::Key_Left);  // to 1.3 s: the nearest key frame, at 1 s, shows
  ASSERT_TRUE(WaitUntil([&] { return Probe(main).Velloran1().Position() < 1.2; }, 5000));
  EXPECT_GT(Probe(main).Velloran1().Position(), 0.8);
}

TEST_F(KeyboardTest, ArrowKeysSeekAndTheTimeDisplayFollows) {
  TRecordingMain& main = ShowPlaying({CopyFixture("clip_h264_aac_10s.mp4", "ten.mp4")});
  Key(Probe(main).PlayBtn(), Qt::Key_Space);
  ASSERT_TRUE(WaitUntil([&] { return Probe(main).Velloran1().Paused(); }, 3000));
  // Starting from 2 s leaves room for the steps below to move both ways.
  main.KeySeekTo(2);
  ASSERT_TRUE(WaitUntil([&] { return std::abs(Probe(main).Velloran1().Position() - 2) < 0.3; }, 5000));

  struct Step {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    double expected;
  };
  // Each row is a key and the position it should leave, starting from 2 s: Right gives 7 (+5),
  // Shift+Left gives 6 (−1), Left gives 1 (−5), then Up reaches the 10 s end and Home the start.
  const Step steps[] = {{Qt::Key_Right, Qt::NoModifier, 7},
                        {Qt::Key_Left, Qt::ShiftModifier, 6},
                        {Qt::Key_Left, Qt::NoModifier, 1},
                        {Qt::Key_Up, Qt::NoModifier, 10},
                        {Qt::Key_Home, Qt::NoModifier, 0}};
  // The clip has a key frame each second: a key-frame seek lands up to a second before its
  // target (the key frame's decoding time).
  constexpr double kTolerance = 1.1;
  for (const Step& step : steps) {
    // Sent to the position bar, which takes arrow keys of its own when it has the focus.
    Probe(main).TrackBar1()->setFocus();
    const int shown = Probe(main).Velloran1().ShownPictures();
    Key(Probe(main).TrackBar1(), step.key, step.modifiers);
    // Paused, each seek shows one picture: from then on the position stays.
    EXPECT_TRUE(WaitUntil(
        [&] { return Probe(main).Velloran1().ShownPictures() > shown && Probe(main).Velloran1().Paused(); }, 5000));
    EXPECT_NEAR(Probe(main).Velloran1().Position(), step.expected, kTolerance) << step.expected;
    // Runs the timer handler by hand so the label is refreshed now; it must then equal TimeText of
    // the current position and duration.
    main.Timer1Timer();
    EXPECT_EQ(Probe(main).TimeLabel()->text(),
              TPlaybackController::TimeText(Probe(main).Velloran1().Position(), Probe(main).Velloran1().Duration()));
  }
  // After Home, the label still ends with the 10 s length.
  EXPECT_TRUE(Probe(main).TimeLabel()->text().endsWith(" / 0:00:10")) << Probe(main).TimeLabel()->text().toStdString();
}

TEST_F(KeyboardTest, VolumeKeysStepAndMuteGivesTheVolumeBack) {
  TRecordingMain& main = ShowPlaying({CopyFixture("clip_h264_aac.mp4", "one.mp4")});
  Key(Probe(main).PlayBtn(), Qt::Key_9);
  EXPECT_NEAR(Probe(main).Velloran1().Volume(), 0.95, 1e-3);
  // M mutes: the volume drops to 0 and the upside-down volume bar reads 1; a second M restores
  // 0.95.
  Key(Probe(main).PlayBtn(), Qt::Key_M);
  EXPECT_NEAR(Probe(main).Velloran1().Volume(), 0, 1e-3);
  EXPECT_NEAR(Probe(main).TrackBar2()->Value(), 1, 1e-3);
  Key(Probe(main).PlayBtn(), Qt::Key_M);
  EXPECT_NEAR(Probe(main).Velloran1().Volume(), 0.95, 1e-3);
  Key(Probe(main).PlayBtn(), Qt::Key_0);
  Key(Probe(main).PlayBtn(), Qt::Key_Plus);
  EXPECT_NEAR(Probe(main).Velloran1().Volume(), 1, 1e-3);

  // The wheel over the picture: one notch towards the user lowers the volume a step.
  const QPointF at(Probe(main).VelloranControl1()->width() / 2.0, Probe(main).VelloranControl1()->height() / 2.0);
  // A delta of -120 is one notch towards the user; from 1 it lowers the volume one step, to 0.95.
  QWheelEvent wheel(at, Probe(main).VelloranControl1()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(Probe(main).VelloranControl1(), &wheel);
  EXPECT_NEAR(Probe(main).Velloran1().Volume(), 0.95, 1e-3);
}

TEST_F(KeyboardTest, FullScreenShowsThePictureOnlyAndEscLeavesIt) {
  TRecordingMain& main = ShowPlaying({CopyFixture("clip_h264_aac_10s.mp4", "ten.mp4")});
  const QSize before = main.size();
  Key(Probe(main).PlayBtn(), Qt::Key_F);
  // F enters full screen: the toolbar and tabs hide, and only the picture and the overlay remain.
  ASSERT_TRUE(main.FullScreen());
  EXPECT_FALSE(Probe(main).ToolBar1()->isVisible());
  EXPECT_FALSE(Probe(main).TabControl1()->isVisible());
  EXPECT_TRUE(Probe(main).VelloranControl1()->isVisible());
  EXPECT_TRUE(main.FullScreenOverlay()->isVisible());  // until the mouse rests

  Key(Probe(main).VelloranControl1(), Qt::Key_Escape);
  EXPECT_FALSE(main.FullScreen());
  EXPECT_TRUE(Probe(main).ToolBar1()->isVisible());
  EXPECT_FALSE(main.FullScreenOverlay()->isVisible());
  // Leaving full screen brings back the earlier window size, which may take a moment.
  ASSERT_TRUE(WaitUntil([&] { return main.size() == before; }, 2000));

  // A double-click on the picture toggles it as well.
  QTest::mouseDClick(Probe(main).VelloranControl1(), Qt::LeftButton);
  EXPECT_TRUE(main.FullScreen());
  QTest::mouseDClick(Probe(main).VelloranControl1(), Qt::LeftButton);
  EXPECT_FALSE(main.FullScreen());
}

TEST_F(KeyboardTest, DroppedFilesReplaceTheQueueAndPlay) {
  const QStringList files = {CopyFixture("clip_h264_aac.mp4", "one.mp4"), CopyFixture("clip_h264_aac.mp4", "two.mp4"),
                             CopyFixture("clip_h264_aac.mp4", "three.mp4")};
  TRecordingMain& main = Show();
  QList<QUrl> urls;
  for (const QString& file : files) urls << QUrl::fromLocalFile(file);
  Drop(main, urls);
  // Three dropped files give MEDIA_CTN 2; the first file plays, is recorded once and is named in
  // the title.
  EXPECT_EQ(Probe(main).PlayQueue().MEDIA_CTN, 2);
  EXPECT_EQ(Probe(main).CURRENT_PATH(), files[0]);
  EXPECT_EQ(main.Recorded, QStringList({files[0]}));
  EXPECT_EQ(main.windowTitle(), "Quillmere Media Player - " + files[0]);
  // The status line counts entries from 1.
  EXPECT_EQ(Probe(main).Label1()->text(), "entry 1 of 3");
  EXPECT_TRUE(Probe(main).Velloran1().Playing());

  // n and p move through the queue; the caption and the status line follow.
  main.activateWindow();
  // The key shortcuts need an active window again after the drop.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  Key(Probe(main).PlayBtn(), Qt::Key_N);
  EXPECT_EQ(Probe(main).CURRENT_PATH(), files[1]);
  EXPECT_EQ(main.windowTitle(), "Quillmere Media Player - " + files[1]);
  EXPECT_EQ(Probe(main).Label1()->text(), "entry 2 of 3");
  Key(Probe(main).PlayBtn(), Qt::Key_P);
  EXPECT_EQ(Probe(main).CURRENT_PATH(), files[0]);
  Key(Probe(main).PlayBtn(), Qt::Key_P);  // nothing before the first
  EXPECT_EQ(Probe(main).CURRENT_PATH(), files[0]);
}

TEST_F(KeyboardTest, TheBarTakesTheLengthOfEachQueueEntry) {
  const QStringList files = {CopyFixture("clip_h264_aac_10s.mp4", "long.mp4"),
                             CopyFixture("text_srt.mkv", "short.mkv")};
  TRecordingMain& main = Show();
  QList<QUrl> urls;
  for (const QString& file : files) urls << QUrl::fromLocalFile(file);
  Drop(main, urls);
  // The bar counts milliseconds, so its maximum divided by 1000 matches the duration in seconds.
  EXPECT_NEAR(Probe(main).TrackBar1()->maximum() / 1000.0, Probe(main).Velloran1().Duration(), 0.01);
  main.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  Key(Probe(main).PlayBtn(), Qt::Key_N);
  ASSERT_EQ(Probe(main).CURRENT_PATH(), files[1]);
  // The second entry is about 5 s long, and the bar's maximum follows it.
  EXPECT_NEAR(Probe(main).Velloran1().Duration(), 5.0, 0.1);
  EXPECT_NEAR(Probe(main).TrackBar1()->maximum() / 1000.0, Probe(main).Velloran1().Duration(), 0.01);
}

TEST_F(KeyboardTest, DroppedAddressesReplaceTheQueueAsFilesDo) {
  TTestHttpServer server;
  server.AddFile("/clip.mp4", FixturePath("clip_h264_aac.mp4"));
  server.AddFile("/two.mp4", FixturePath("clip_h264_aac.mp4"));
  TRecordingMain& main = Show();
  const QString url = QString::fromStdString(server.Url("/clip.mp4"));
  Drop(main, {QUrl(url), QUrl(QString::fromStdString(server.Url("/two.mp4")))});
  // As with files, MEDIA_CTN is one less than the number of items dropped, and the first address
  // also appears in the edit field.
  EXPECT_EQ(Probe(main).PlayQueue().MEDIA_CTN, 1);
  EXPECT_EQ(Probe(main).CURRENT_PATH(), url);
  EXPECT_EQ(main.Recorded, QStringList({url}));
  EXPECT_EQ(Probe(main).Edit1()->text(), url);
  EXPECT_TRUE(Probe(main).Velloran1().SourceOpen());
}

TEST_F(KeyboardTest, PlayAtTheEndStartsTheFileOver) {
  TRecordingMain& main = ShowPlaying({CopyFixture("clip_h264_aac.mp4", "one.mp4")});
  // Waits up to 15 s for the short clip to play to its end.
  ASSERT_TRUE(WaitUntil([&] { return Probe(main).PlayQueue().EntryAtEnd(); }, 15000));
  // Play at the end starts over: the position lands between 0.2 and 1.5 s, playback runs and the
  // entry is no longer at its end.
  QTest::mouseClick(Probe(main).PlayBtn(), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil(
      [&] { return Probe(main).Velloran1().Position() > 0.2 && Probe(main).Velloran1().Position() < 1.5; }, 5000))
      << Probe(main).Velloran1().Position();
  EXPECT_FALSE(Probe(main).PlayQueue().EntryAtEnd());
  EXPECT_FALSE(Probe(main).Velloran1().Paused());
}

}  // namespace
}  // namespace velloran::testing
