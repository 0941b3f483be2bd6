// The Tracks menu and the track keys on the real window, playing generated files with several
// audio and subtitle streams.
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include "apptest.h"
#include "avview.h"
#include "controls.h"

namespace velloran::testing {
namespace {

// Window-level fixture. Its helpers start a fixture file playing, read the Tracks menu as text
// lines, and find an entry to trigger.
class TracksMenuTest : public AppTest {
 protected:
  // The window is made active so that key clicks reach it. A copy of the fixture is opened, and
  // the helper waits until 0.3 s has played so the streams are listed. EXPECT is used instead of
  // ASSERT because gtest's ASSERT macros only work in functions that return void.
  TRecordingMain& ShowPlaying(const std::string& fixture) {
    TRecordingMain& main = Show();
    main.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&main));
    main.OpenFileList({CopyFixture(fixture, QString::fromStdString(fixture))});
    EXPECT_TRUE(WaitUntil([&] { return Probe(main).Velloran1().Position() > 0.3; }, 10000));
    return main;
  }

  // The menu as it opens: one line per entry, "*" after a checked one, "(off)" after a
  // disabled choice; headings and "(none)" as they read.
  static QStringList OpenTracksMenu(TMain1& main) {
    // The menu is popped up at a point inside the window and read only once it is visible. It is
    // closed afterwards, so each call opens it afresh.
    Probe(main).TracksMenu()->popup(main.mapToGlobal(QPoint(20, 20)));
    EXPECT_TRUE(WaitUntil([&] { return Probe(main).TracksMenu()->isVisible(); }, 2000));
    QStringList lines;
    for (QAction* action : Probe(main).TracksMenu()->actions()) {
      QString line = action->isSeparator() ? QStringLiteral("-") : action->text();
      if (action->isChecked()) line += QStringLiteral(" *");
      // Only checkable entries get "(off)", so headings and "(none)" read unchanged even when
      // disabled.
      if (action->isCheckable() && !action->isEnabled()) line += QStringLiteral(" (off)");
      lines << line;
    }
    Probe(main).TracksMenu()->close();
    return lines;
  }

  // Returns the (skip + 1)-th action whose text matches exactly, or nullptr. Because of the &&,
  // skip is only counted down on a match, so skip = 1 picks the second "Track 2" in the menu.
  static QAction* Entry(TMain1& main, const QString& text, int skip = 0) {
    for (QAction* action : Probe(main).TracksMenu()->actions())
      if (action->text() == text && skip-- == 0) return action;
    return nullptr;
  }
};

TEST_F(TracksMenuTest, ListsEachKindWithThePlayingOneChecked) {
  TRecordingMain& main = Show();
  // With no file open, each kind shows only "(none)" under its heading.
  EXPECT_EQ(OpenTracksMenu(main), QStringList({"Audio", "(none)", "-", "Subtitles", "(none)"}));

  const struct {
    std::string fixture;
    QStringList expected;
  } cases[] = {
      {"two_audio_streams.mkv", {"Audio", "Track 1 *", "Track 2", "-", "Subtitles", "(none)"}},
      {"streams_switch.mkv", {"Audio", "Track 1 *", "Track 2", "-", "Subtitles", "Off", "Track 1 *", "Track 2"}},
  };
  // One window opens each fixture in turn. The first has two audio streams and no subtitles, so
  // "Off" only appears once subtitle streams exist.
  for (const auto& c : cases) {
    main.OpenFileList({CopyFixture(c.fixture, QString::fromStdString(c.fixture))});
    ASSERT_TRUE(Probe(main).Velloran1().SourceOpen()) << c.fixture;
    EXPECT_EQ(OpenTracksMenu(main), c.expected) << c.fixture;
  }

  // Off is checked once subtitles are hidden; the window's menu holds the same submenu, and
  // a right-click on the picture opens it.
  Probe(main).Velloran1().SetSubtitlesVisible(false);
  // mid(4) drops the audio heading, the two audio tracks and the separator.
  EXPECT_EQ(OpenTracksMenu(main).mid(4), QStringList({"Subtitles", "Off *", "Track 1", "Track 2"}));
  // The Tracks menu is held as a submenu of the window's popup menu through its menuAction.
  EXPECT_TRUE(Probe(main).PopupMenu1()->actions().contains(Probe(main).TracksMenu()->menuAction()));
  const QPoint at(10, 10);
  // The event carries the point local to the picture control together with the same point mapped
  // to global coordinates.
  QContextMenuEvent click(QContextMenuEvent::Mouse, at, Probe(main).VelloranControl1()->mapToGlobal(at));
  QApplication::sendEvent(Probe(main).VelloranControl1(), &click);
  EXPECT_TRUE(WaitUntil([&] { return Probe(main).TracksMenu()->isVisible(); }, 2000));
  Probe(main).TracksMenu()->close();
}

TEST_F(TracksMenuTest, ChoosingTheSecondAudioTrackKeepsThePosition) {
  TRecordingMain& main = ShowPlaying("two_audio_streams.mkv");
  // Playback passes 1.5 s before pausing, so a jump back to the start would fall outside the 0.5 s
  // tolerance below. The pause keeps the position fixed while it is compared.
  ASSERT_TRUE(WaitUntil([&] { return Probe(main).Velloran1().Position() > 1.5; }, 10000));
  Probe(main).Velloran1().Pause();
  const double before = Probe(main).Velloran1().Position();
  OpenTracksMenu(main);
  QAction* second = Entry(main, "Track 2");
  ASSERT_NE(second, nullptr);
  second->trigger();
  // The stream index and status label are checked right after trigger, with no pumping. Only the
  // position needs the loop to run.
  EXPECT_EQ(Probe(main).Velloran1().AudioStreamIndex(), 1);
  EXPECT_EQ(Probe(main).Label1()->text(), "Audio: Track 2");
  Pump(1000);  // the switch and its seek back are served meanwhile
  EXPECT_NEAR(Probe(main).Velloran1().Position(), before, 0.5);
  // The first three lines are the audio heading and its two tracks, now with the second one
  // checked.
  EXPECT_EQ(OpenTracksMenu(main).mid(0, 3), QStringList({"Audio", "Track 1", "Track 2 *"}));
}

TEST_F(TracksMenuTest, SubtitleChoicesSwitchTheStreamAndVisibility) {
  TRecordingMain& main = ShowPlaying("streams_switch.mkv");
  OpenTracksMenu(main);
  Entry(main, "Track 2", 1)->trigger();  // the second "Track 2" is the subtitle stream
  EXPECT_EQ(Probe(main).Velloran1().SubtitleStreamIndex(), 1);
  EXPECT_EQ(Probe(main).Label1()->text(), "Subtitles: Track 2");
  OpenTracksMenu(main);
  // Only the subtitle section has an "Off" entry, so the first match is the subtitle switch.
  Entry(main, "Off")->trigger();
  EXPECT_FALSE(Probe(main).Velloran1().SubtitlesVisible());
  EXPECT_EQ(Probe(main).Label1()->text(), "Subtitles off");
  OpenTracksMenu(main);
  // The second "Track 1" is the first subtitle stream. Choosing it is expected to show subtitles
  // again and to clear any external choice.
  Entry(main, "Track 1", 1)->trigger();
  EXPECT_TRUE(Probe(main).Velloran1().SubtitlesVisible());
  EXPECT_EQ(Probe(main).Velloran1().SubtitleStreamIndex(), 0);
  EXPECT_EQ(Probe(main).Velloran1().ExternalSubtitleIndex(), -1);
}

TEST_F(TracksMenuTest, TrackKeysSwitchAndSayWhatTheyDid) {
  TRecordingMain& main = ShowPlaying("streams_switch.mkv");
  // Keys go to the play button while the window is active. Each row's state carries on from the
  // row before, so the rows must stay in this order.
  QWidget* focus = Probe(main).PlayBtn();
  const struct {
    char key;
    QString status;
    int audio;
    int subtitle;  // -1: subtitles off
    double delay;
  } steps[] = {
      {'#', "Audio: Track 2", 1, 0, 0},
      {'#', "Audio: Track 1", 0, 0, 0},
      {'j', "Subtitles: Track 2", 0, 1, 0},
      {'j', "Subtitles off", 0, -1, 0},
      {'j', "Subtitles: Track 1", 0, 0, 0},
      {'v', "Subtitles off", 0, -1, 0},
      {'v', "Subtitles: Track 1", 0, 0, 0},
      {'x', "Subtitle delay: +100 ms", 0, 0, 0.1},
      {'x', "Subtitle delay: +200 ms", 0, 0, 0.2},
      {'z', "Subtitle delay: +100 ms", 0, 0, 0.1},
      {'z', "Subtitle delay: 0 ms", 0, 0, 0},
      {'z', "Subtitle delay: -100 ms", 0, 0, -0.1},
  };
  // Per the rows: '#' cycles audio, 'j' cycles subtitles through Off, 'v' toggles visibility, and
  // 'x' and 'z' move the delay by +100 ms and -100 ms.
  for (const auto& s : steps) {
    QTest::keyClick(focus, s.key);
    const std::string at = std::string(1, s.key) + " -> " + s.status.toStdString();
    EXPECT_EQ(Probe(main).Label1()->text(), s.status) << at;
    EXPECT_EQ(Probe(main).Velloran1().AudioStreamIndex(), s.audio) << at;
    EXPECT_EQ(Probe(main).Velloran1().SubtitlesVisible(), s.subtitle >= 0) << at;
    // The stream index is checked only while subtitles are shown, since the Off rows set none.
    if (s.subtitle >= 0) {
      EXPECT_EQ(Probe(main).Velloran1().SubtitleStreamIndex(), s.subtitle) << at;
    }
    // DOUBLE_EQ allows a few ulps, so a delay reached by repeated 0.1 s steps still matches its
    // literal.
    EXPECT_DOUBLE_EQ(Probe(main).Velloran1().SubtitleDelay(), s.delay) << at;
  }
  // The keys report only through the status label; any dialog notice they raised is printed here.
  EXPECT_TRUE(FDialogs.Notices.empty()) << FDialogs.Notices.join('\n').toStdString();
}

TEST_F(TracksMenuTest, KeysWithoutASourceChangeNothingAndSaySo) {
  TRecordingMain& main = Show();
  main.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  // With no source open, the keys are expected to only set a status text and open no dialog.
  QTest::keyClick(Probe(main).PlayBtn(), '#');
  EXPECT_EQ(Probe(main).Label1()->text(), "No audio");
  QTest::keyClick(Probe(main).PlayBtn(), 'j');
  EXPECT_EQ(Probe(main).Label1()->text(), "No subtitles");
  EXPECT_TRUE(FDialogs.Notices.empty());
}

}  // namespace
}  // namespace velloran::testing
