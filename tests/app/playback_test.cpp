// Playback controls, the play queue and the two timers, against the real player.
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <cmath>

#include "apptest.h"
#include "controls.h"
#include "fixtures.h"
#include "httpserver.h"

namespace velloran::testing {
namespace {

using PlaybackTest = AppTest;

// Prefix of the window caption once something is open: the caption is this text followed by the
// playing path, while before any open it is the bare program name without the separator.
const QString kCaption = "Quillmere Media Player - ";

// Three files picked in the open dialog form a queue, and each file is recorded and shown in turn
// as the one before it ends. The first plays at once and the rest follow through the queue timer.
TEST_F(PlaybackTest, OpenWithThreeFilesPlaysThemInTurn) {
  const QStringList files = {CopyFixture("clip_h264_aac.mp4", "one.mp4"), CopyFixture("clip_h264_aac.mp4", "two.mp4"),
                             CopyFixture("clip_h264_aac.mp4", "three.mp4")};
  TRecordingMain& main = Show();
  // The fake dialogs hand out queued answers in order; the click below takes this list as the
  // user's selection.
  FDialogs.OpenAnswers.push_back(files);
  QTest::mouseClick(Probe(main).OpnBtn1(), Qt::LeftButton);

  ASSERT_EQ(FDialogs.OpenRequests.size(), 1u);
  const TOpenFileRequest& request = FDialogs.OpenRequests[0];
  EXPECT_TRUE(request.MultiSelect);
  // "All media files" (the default), the program's 21 filters, "All files".
  ASSERT_EQ(request.Filters.size(), 23u);
  // Index 0 preselects the combined "All media files" filter, so every listed extension must
  // appear in its patterns.
  EXPECT_EQ(request.FilterIndex, 0);
  EXPECT_EQ(request.Filters[0].Description, "All media files");
  for (const char* extension :
       {"mkv", "webm", "mov",  "mp4", "m4v", "avi",  "wmv", "flv", "ts",  "m2ts", "mpg", "ogv", "mp3",
        "m4a", "aac",  "flac", "ogg", "oga", "opus", "wav", "wma", "jpg", "png",  "bmp", "gif", "webp"})
    EXPECT_TRUE(request.Filters[0].Patterns.contains(QString("*.") + extension)) << extension;
  // The descriptions carry a trailing space as the program writes them, and the test compares them
  // exactly.
  EXPECT_EQ(request.Filters[1].Description, "MP4 ");
  EXPECT_EQ(request.Filters[1].Patterns, QStringList({"*.mp4"}));
  // Index 21 is the last of the program's 21 filters (indexes 1 to 21), the picture group with its
  // 8 patterns; index 22 is the catch-all added after them.
  EXPECT_EQ(request.Filters[21].Description, "All Picture Files ");
  EXPECT_EQ(request.Filters[21].Patterns.size(), 8);
  EXPECT_EQ(request.Filters[22].Description, "All files");

  // MEDIA_CTN holds the last queue index, not the count: three files give 2. MPLAY_CTN is the
  // index now playing.
  EXPECT_EQ(Probe(main).PlayQueue().MEDIA_CTN, 2);
  EXPECT_EQ(Probe(main).PlayQueue().MPLAY_CTN, 0);
  EXPECT_EQ(Probe(main).CURRENT_PATH(), files[0]);
  EXPECT_EQ(main.windowTitle(), kCaption + files[0]);
  // Recorded lists each path as the window records it on a successful open, so only the first file
  // is there yet.
  EXPECT_EQ(main.Recorded, QStringList({files[0]}));
  EXPECT_TRUE(Probe(main).TrackBar1()->isVisible() && Probe(main).TrackBar2()->isVisible());
  // The position bar spans the media length in seconds. The volume bar is inverted (a value of
  // 0.25 gives volume 0.75), so 0.0 here means full volume.
  EXPECT_NEAR(Probe(main).TrackBar1()->Max(), Probe(main).Velloran1().Duration(), 0.001);
  EXPECT_DOUBLE_EQ(Probe(main).TrackBar2()->Value(), 0.0);

  // The queue moves on only after the clip ends and the timer notices, hence the long wait;
  // WaitUntil keeps the event loop running meanwhile.
  ASSERT_TRUE(WaitUntil([&] { return main.Recorded.size() == 2; }, 15000));
  EXPECT_EQ(Probe(main).PlayQueue().MPLAY_CTN, 1);
  EXPECT_EQ(Probe(main).CURRENT_PATH(), files[1]);
  // The address field stays visible and shows the path of the queue entry now playing.
  EXPECT_TRUE(Probe(main).Edit1()->isVisible());
  EXPECT_EQ(Probe(main).Edit1()->text(), files[1]);
  EXPECT_TRUE(Probe(main).Velloran1().Playing() && !Probe(main).Velloran1().Paused());

  ASSERT_TRUE(WaitUntil([&] { return main.Recorded.size() == 3; }, 15000));
  EXPECT_EQ(Probe(main).CURRENT_PATH(), files[2]);
  // After the third, two more queue ticks past its end change nothing.
  Pump(7000);
  // Each file is recorded exactly once, in order, with no repeat of the last after the queue runs
  // out.
  EXPECT_EQ(main.Recorded, files);
  // At the end Advance returns nothing and leaves the index on the last entry, so MPLAY_CTN stays
  // 2.
  EXPECT_EQ(Probe(main).PlayQueue().MPLAY_CTN, 2);
  EXPECT_EQ(main.windowTitle(), kCaption + files[2]);  // the caption follows the queue
  // The status text is MPLAY_CTN + 1 of MEDIA_CTN + 1: 2 + 1 of 2 + 1 gives "entry 3 of 3".
  EXPECT_EQ(Probe(main).Label1()->text(), "entry 3 of 3");
  EXPECT_TRUE(FDialogs.Notices.isEmpty()) << FDialogs.Notices.join('\n').toStdString();
}

// A cancelled open leaves the window untouched, and a single file plays without forming a queue.
TEST_F(PlaybackTest, OneFileMakesNoQueueAndCancelChangesNothing) {
  const QString clip = CopyFixture("clip_h264_aac.mp4", "one.mp4");
  TRecordingMain& main = Show();
  // With no answer queued, the fake dialog counts as cancelled.
  main.OpnBtn1DblClick();  // cancelled
  EXPECT_FALSE(Probe(main).Velloran1().Playing());
  EXPECT_EQ(main.windowTitle(), "Quillmere Media Player");

  // A leftover entry from an earlier queue must not be played.
  Probe(main).PlayQueue().MEDIA_ARR[1] = clip;
  FDialogs.OpenAnswers.push_back({clip});
  main.OpnBtn1DblClick();
  // One file leaves MEDIA_CTN at 0, so the planted entry at index 1 lies past the queue's end.
  EXPECT_EQ(Probe(main).PlayQueue().MEDIA_CTN, 0);
  ASSERT_TRUE(WaitUntil([&] { return Probe(main).Velloran1().Position() > 1.8; }, 10000));
  // The clip is about 2 s long; 4.5 s more lets it end and the queue timer tick, yet nothing else
  // is opened or recorded.
  Pump(4500);
  EXPECT_EQ(main.Recorded, QStringList({clip}));
  EXPECT_EQ(Probe(main).PlayQueue().MPLAY_CTN, 0);
}

// Only the first path exists. The other 199 are never opened because only the first entry plays at
// once, so they only fill the queue.
TEST_F(PlaybackTest, MoreThan193FilesKeepsTheFirst193AndSaysSo) {
  QStringList files = {CopyFixture("clip_h264_aac.mp4", "first.mp4")};
  for (int i = 1; i < 200; ++i) files << Path(QString("entry%1.mp4").arg(i));
  TRecordingMain& main = Show();
  FDialogs.OpenAnswers.push_back(files);
  main.OpnBtn1DblClick();
  // 193 kept entries take indexes 0 to 192, so the last index MEDIA_CTN is 192 and index 192 holds
  // files[192].
  EXPECT_EQ(Probe(main).PlayQueue().MEDIA_CTN, 192);
  EXPECT_EQ(Probe(main).PlayQueue().MEDIA_ARR[192], files[192]);
  EXPECT_TRUE(Probe(main).Label1()->text().contains("193")) << Probe(main).Label1()->text().toStdString();
  EXPECT_TRUE(Probe(main).Label1()->text().contains("200")) << Probe(main).Label1()->text().toStdString();
  EXPECT_EQ(Probe(main).CURRENT_PATH(), files[0]);
}

// A bad entry fails only when the timer tries to advance to it, so its notice comes from the timer
// and not from the Open.
TEST_F(PlaybackTest, QueueEntryThatCannotBeOpenedIsReportedFromTheTimer) {
  const QString first = CopyFixture("clip_h264_aac.mp4", "one.mp4");
  const QString bad = CopyFixture("garbage.bin", "bad.mp4");
  const QString last = CopyFixture("clip_h264_aac.mp4", "three.mp4");
  TRecordingMain& main = Show();
  FDialogs.OpenAnswers.push_back({first, bad, last});
  main.OpnBtn1DblClick();

  ASSERT_TRUE(WaitUntil([&] { return !FDialogs.Notices.isEmpty(); }, 15000));
  EXPECT_TRUE(FDialogs.Notices[0].startsWith("Failed to open the file:")) << FDialogs.Notices[0].toStdString();
  // At least one advance happened: the queue moved past the first entry before the failure.
  EXPECT_GE(Probe(main).PlayQueue().MPLAY_CTN, 1);
  EXPECT_EQ(main.Recorded.first(), first);
  // Only files that opened are recorded, so the garbage entry never reaches Recorded.
  EXPECT_FALSE(main.Recorded.contains(bad));

  // The program goes on: a new Open plays.
  FDialogs.OpenAnswers.push_back({last});
  main.OpnBtn1DblClick();
  EXPECT_EQ(Probe(main).CURRENT_PATH(), last);
  EXPECT_TRUE(Probe(main).Velloran1().Playing());
}

// The first click shows the address field (Tag 1). Enter opens the address and sets Tag back to 0,
// and only an address starting with lower-case "http" asks the server for stream titles.
TEST_F(PlaybackTest, EnterInTheAddressFieldAsksForStreamTitlesOnlyForLowerCaseHttp) {
  TTestHttpServer server;
  server.AddFile("/clip.mp4", FixturePath("clip_h264_aac.mp4"));
  TRecordingMain& main = Show();
  QTest::mouseClick(Probe(main).InternetBtn1(), Qt::LeftButton);
  ASSERT_TRUE(Probe(main).Edit1()->isVisible());
  EXPECT_EQ(Probe(main).InternetBtn1()->Tag, 1);

  const QString url = QString::fromStdString(server.Url("/clip.mp4"));
  Probe(main).Edit1()->setText(url);
  QTest::keyClick(Probe(main).Edit1(), Qt::Key_Return);
  EXPECT_EQ(Probe(main).Velloran1().Options(), std::vector<std::string>({"icy=1"}));
  // The "icy=1" option reaches the server as an icy-metadata request header.
  EXPECT_EQ(server.LastRequestHeaders("/clip.mp4")["icy-metadata"], "1");
  EXPECT_EQ(Probe(main).InternetBtn1()->Tag, 0);
  EXPECT_EQ(Probe(main).CURRENT_PATH(), url);
  EXPECT_EQ(main.Recorded, QStringList({url}));
  EXPECT_TRUE(Probe(main).Edit1()->isVisible());
  // The fixture clip is about 2 s, so a maximum near 2.0 shows the stream's length was read.
  EXPECT_NEAR(Probe(main).TrackBar1()->Max(), 2.0, 0.1);
  EXPECT_FALSE(Probe(main).Velloran1().Paused());

  const int requests = server.RequestCount("/clip.mp4");
  // Replaces the leading "http" with upper case, keeping the rest of the address.
  Probe(main).Edit1()->setText("HTTP" + url.mid(4));
  // The keypad Enter key acts like Return.
  QTest::keyClick(Probe(main).Edit1(), Qt::Key_Enter);
  EXPECT_TRUE(Probe(main).Velloran1().Options().empty());
  // The player may not fetch again; if it did, that request must not ask for titles.
  if (server.RequestCount("/clip.mp4") > requests) {
    EXPECT_EQ(server.LastRequestHeaders("/clip.mp4").count("icy-metadata"), 0u);
  }

  // Other keys do nothing.
  Probe(main).Velloran1().SetOptions({"kept=1"});
  QTest::keyClick(Probe(main).Edit1(), Qt::Key_A);
  // The options set just above survive, so a plain letter key started no open.
  EXPECT_EQ(Probe(main).Velloran1().Options(), std::vector<std::string>({"kept=1"}));
}

// A second Internet click opens the field's text with the surrounding spaces trimmed. Unlike
// Enter, it leaves CURRENT_PATH empty, records nothing in History and hides the field.
TEST_F(PlaybackTest, SecondInternetClickOpensTheTrimmedAddressWithoutRecording) {
  TTestHttpServer server;
  server.AddFile("/clip.mp4", FixturePath("clip_h264_aac.mp4"));
  TRecordingMain& main = Show();
  main.InternetBtn1Click();
  Probe(main).Edit1()->setText("  " + QString::fromStdString(server.Url("/clip.mp4")) + " ");
  main.InternetBtn1Click();
  EXPECT_EQ(Probe(main).Velloran1().Options(), std::vector<std::string>({"icy=1"}));
  EXPECT_GE(server.RequestCount("/clip.mp4"), 1);
  EXPECT_EQ(server.LastRequestHeaders("/clip.mp4")["icy-metadata"], "1");
  EXPECT_TRUE(Probe(main).Velloran1().Playing());
  EXPECT_EQ(Probe(main).InternetBtn1()->Tag, 0);
  EXPECT_FALSE(Probe(main).Edit1()->isVisible());
  EXPECT_TRUE(Probe(main).CURRENT_PATH().isEmpty());
  EXPECT_TRUE(main.Recorded.isEmpty());
}

// Each speed button sets its video and audio filters and keeps the bar in media seconds. Fast is
// rate 2 (setpts 0.5, atempo 2.0), Slow is 0.5 and Play is 1.
TEST_F(PlaybackTest, SpeedButtonsSetMaximumFiltersAndClock) {
  TRecordingMain& main = Show();
  // Play before anything was opened does nothing.
  main.PlayBtnClick();
  EXPECT_TRUE(Probe(main).Velloran1().VideoFilters().empty());
  EXPECT_TRUE(Probe(main).Velloran1().AudioFilters().empty());

  const QString clip = CopyFixture("clip_h264_aac_10s.mp4", "ten.mp4");
  FDialogs.OpenAnswers.push_back({clip});
  main.OpnBtn1DblClick();
  const double duration = Probe(main).Velloran1().Duration();
  ASSERT_NEAR(duration, 10.0, 0.1);

  const struct {
    TButton* button;
    const char* video;
    const char* audio;
  } steps[] = {
      {Probe(main).FastBtn(), "setpts=0.5*PTS", "atempo=2.0"},
      {Probe(main).SlowBtn(), "setpts=2.0*PTS", "atempo=0.5"},
      {Probe(main).PlayBtn(), "setpts=1.0*PTS", "atempo=1.0"},
  };
  for (const auto& s : steps) {
    QTest::mouseClick(s.button, Qt::LeftButton);
    // Positions are media seconds at every speed, so the bar always spans the length.
    EXPECT_NEAR(Probe(main).TrackBar1()->Max(), duration, 0.001) << s.video;
    EXPECT_EQ(Probe(main).Velloran1().VideoFilters(), s.video);
    EXPECT_EQ(Probe(main).Velloran1().AudioFilters(), s.audio);
    // Faster made the video clock the master for good.
    EXPECT_EQ(Probe(main).Velloran1().ClockType(), TAVClock::clVideo) << s.video;
  }
  // Changing speed never pauses playback, including the return to normal by Play.
  EXPECT_FALSE(Probe(main).Velloran1().Paused());

  // Returning to the "Open  " page while playing resets the maximum.
  Probe(main).TrackBar1()->SetMax(1.0);
  // Going to another page first is needed: setCurrentWidget with the page already current emits no
  // change, so the reset would not run.
  Probe(main).TabControl1()->setCurrentWidget(Probe(main).TabItem2());
  Probe(main).TabControl1()->setCurrentWidget(Probe(main).TabItem1());
  EXPECT_NEAR(Probe(main).TrackBar1()->Max(), duration, 0.001);
  EXPECT_TRUE(FDialogs.Notices.isEmpty()) << FDialogs.Notices.join('\n').toStdString();
}

// The position bar seeks only where the user releases the thumb or clicks the groove, never when
// the timer writes to it. Slider positions are thousandths of a second.
TEST_F(PlaybackTest, PositionBarSeeksWhereTheUserLeavesItOnly) {
  const QString wav = WriteWav("twenty.wav", 20);
  TRecordingMain& main = Show();
  FDialogs.OpenAnswers.push_back({wav});
  main.OpnBtn1DblClick();
  ASSERT_NEAR(Probe(main).TrackBar1()->Max(), 20.0, 0.1);
  ASSERT_TRUE(WaitUntil([&] { return Probe(main).Velloran1().Position() > 1.5; }, 10000));

  // The timer's write follows the player and does not seek back to a whole second.
  main.Timer1Timer();
  const double written = Probe(main).TrackBar1()->Value();
  EXPECT_GT(written, 1.4);
  Pump(400);
  // The player's position kept growing past the written value, so the timer's write caused no seek
  // back to 1.0 s.
  EXPECT_GT(Probe(main).Velloran1().Position(), written);

  // A thumb held by the user is not moved by the timer.
  Probe(main).TrackBar1()->setSliderDown(true);
  // 12800 thousandths is 12.8 s, which the time text truncates to 0:00:12.
  Probe(main).TrackBar1()->setSliderPosition(12800);
  main.Timer1Timer();
  EXPECT_EQ(Probe(main).TrackBar1()->sliderPosition(), 12800);
  EXPECT_TRUE(Probe(main).TimeLabel()->text().startsWith("0:00:12 / ")) << "the time follows the held thumb";
  // Releasing it at 12.8 seeks to 12.8, not to the start of the second.
  Probe(main).TrackBar1()->setSliderDown(false);
  EXPECT_DOUBLE_EQ(Probe(main).TrackBar1()->Value(), 12.8);
  // Right after release the player reports the seek target, before the seek has finished.
  EXPECT_NEAR(Probe(main).Velloran1().Position(), 12.8, 0.001) << "the target while the seek runs";
  ASSERT_TRUE(WaitUntil([&] { return Probe(main).Velloran1().Position() >= 12.9; }, 5000));
  // Playback went on from 12.8 s rather than restarting or jumping further.
  EXPECT_LT(Probe(main).Velloran1().Position(), 13.6);

  // A click on the groove right of the thumb seeks to the point clicked, not a page on.
  const QPoint point(Probe(main).TrackBar1()->width() * 3 / 4, Probe(main).TrackBar1()->height() / 2);
  QTest::mouseClick(Probe(main).TrackBar1(), Qt::LeftButton, {}, point);
  EXPECT_NEAR(Probe(main).TrackBar1()->Value(), 15.0, 1.0);
  const double clicked = Probe(main).TrackBar1()->Value();
  EXPECT_GE(Probe(main).Velloran1().Position(), clicked - 0.001);
  ASSERT_TRUE(WaitUntil([&] { return Probe(main).Velloran1().Position() >= clicked + 0.1; }, 5000));
  EXPECT_LT(Probe(main).Velloran1().Position(), clicked + 0.8);
  // A timer tick rewrites the time label from the player's position and duration with the same
  // formatting as TimeText.
  main.Timer1Timer();
  EXPECT_EQ(Probe(main).TimeLabel()->text(),
            TPlaybackController::TimeText(Probe(main).Velloran1().Position(), Probe(main).Velloran1().Duration()));

  // The volume bar is inverted: a value of 0.25 gives volume 1 - 0.25 = 0.75.
  Probe(main).TrackBar2()->SetValue(0.25);
  EXPECT_DOUBLE_EQ(Probe(main).Velloran1().Volume(), 0.75);
}

// Stop only pauses, so Play resumes the same file rather than reopening it.
TEST_F(PlaybackTest, StopPausesAndPlayResumes) {
  const QString clip = CopyFixture("clip_h264_aac_10s.mp4", "ten.mp4");
  TRecordingMain& main = Show();
  FDialogs.OpenAnswers.push_back({clip});
  main.OpnBtn1DblClick();
  QTest::mouseClick(Probe(main).StopBtn(), Qt::LeftButton);
  EXPECT_TRUE(Probe(main).Velloran1().Paused());
  QTest::mouseClick(Probe(main).PlayBtn(), Qt::LeftButton);
  EXPECT_FALSE(Probe(main).Velloran1().Paused());
}

}  // namespace
}  // namespace velloran::testing
