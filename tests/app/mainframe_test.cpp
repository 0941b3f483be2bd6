// Main window: creation, show, layout, resize, close.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <stdexcept>

#include "apptest.h"
#include "controls.h"
#include "styles.h"

namespace velloran::testing {
namespace {

using MainFrameTest = AppTest;

// Starts over an empty working folder. The data path carries no trailing separator, while the
// receive and style paths do.
TEST_F(MainFrameTest, FirstStartMakesTheFoldersAndAppliesAirStyle) {
  TRecordingMain& main = Show();
  // All expected paths are built from the working folder in native form, with '/' appended as the
  // window appends it.
  const QString d = QDir::toNativeSeparators(QDir::currentPath());
  EXPECT_EQ(Probe(main).ROOTPATH(), d + "/DataFiles");
  EXPECT_EQ(Probe(main).SENDFILE_PAth(), d + "/Downloads/");
  EXPECT_EQ(Probe(main).STYLE_PATH(), d + "/Styles/");
  for (const char* folder : {"DataFiles", "Downloads", "Styles"})
    EXPECT_TRUE(QFileInfo(Path(folder)).isDir()) << folder;
  // Twenty-six style files are written on first start; the Options list in the layout test has the
  // same count.
  EXPECT_EQ(QDir(Path("Styles")).entryList(QDir::Files).size(), 26);
  EXPECT_TRUE(Probe(main).PARM_FILE().isEmpty());
  // The Options page's folder field shows the receive folder from the start.
  EXPECT_EQ(Probe(main).Edit2()->text(), Probe(main).SENDFILE_PAth());
  EXPECT_EQ(Probe(main).GRIDGRAD_COLOR(), 0xFF00FF00u);
  EXPECT_EQ(Probe(main).STYLE_NAME(), "Air.Style");
  EXPECT_EQ(qApp->styleSheet(), StyleSheetText("Air.Style"));
  EXPECT_EQ(main.ActivePageText(), "Open  ");
  // Joining the notices puts any unexpected dialog text into the failure message.
  EXPECT_TRUE(FDialogs.Notices.isEmpty()) << FDialogs.Notices.join('\n').toStdString();
}

// With the Styles folder already there but empty, the default style's file is missing, so exactly
// one notice names it and no style sheet is set.
TEST_F(MainFrameTest, MissingStyleFileAtShowIsReportedAndTheWindowStays) {
  ASSERT_TRUE(QDir().mkpath(Path("Styles")));  // exists, so nothing is written into it
  TRecordingMain& main = Show();
  ASSERT_EQ(FDialogs.Notices.size(), 1);
  EXPECT_TRUE(FDialogs.Notices[0].contains("Air.Style")) << FDialogs.Notices[0].toStdString();
  EXPECT_TRUE(qApp->styleSheet().isEmpty());
  EXPECT_TRUE(main.isVisible());
}

// Of two arguments only the last becomes the start file; the first path does not even exist.
TEST_F(MainFrameTest, LastOfTwoArgumentsIsTheStartFileAndPlays) {
  const QString clip = CopyFixture("clip_h264_aac.mp4", "start.mp4");
  TRecordingMain& main = Show({Path("not-this-one.mp4"), clip});
  EXPECT_EQ(Probe(main).PARM_FILE(), clip);
  EXPECT_EQ(Probe(main).CURRENT_PATH(), clip);
  EXPECT_TRUE(Probe(main).Velloran1().Playing());
  EXPECT_FALSE(Probe(main).Velloran1().Paused());
  EXPECT_NEAR(Probe(main).Velloran1().Duration(), 2.0, 0.1);
  // Polls for up to 5000 ms until the position passes 0.2 s, which shows that playback advances
  // and has not merely started.
  EXPECT_TRUE(WaitUntil([&] { return Probe(main).Velloran1().Position() > 0.2; }, 5000));
  // A start file switches the style steps off.
  EXPECT_FALSE(QFileInfo::exists(Path("Styles")));
  EXPECT_TRUE(qApp->styleSheet().isEmpty());
  EXPECT_TRUE(FDialogs.Notices.isEmpty()) << FDialogs.Notices.join('\n').toStdString();
}

TEST_F(MainFrameTest, StartFileThatCannotBeOpenedIsReportedAndTheWindowOpens) {
  // Copying unreadable bytes under an .mp4 name means the extension alone cannot make the open
  // succeed.
  const QString bad = CopyFixture("garbage.bin", "bad.mp4");
  TRecordingMain& main = Show({bad});
  ASSERT_EQ(FDialogs.Notices.size(), 1);
  // The notice begins with the engine's prefix that OpenFailureNotice builds in the failure text
  // tests.
  EXPECT_TRUE(FDialogs.Notices[0].startsWith("Failed to open the file:")) << FDialogs.Notices[0].toStdString();
  EXPECT_TRUE(Probe(main).CURRENT_PATH().isEmpty());
  EXPECT_TRUE(main.isVisible());
}

TEST_F(MainFrameTest, DataFolderThatCannotBeCreatedFailsCreation) {
  // A plain file at the data folder's path makes creating that folder fail.
  QFile blocker(Path("DataFiles"));  // a file where the folder should go
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // Create builds the window without showing it; the failure surfaces as a std::runtime_error
  // thrown out of construction.
  EXPECT_THROW(Create(), std::runtime_error);
}

// The profile text is rebuilt from LOCAL_USER each time the window is shown, so every case sets
// the name, shows, checks and hides again.
TEST_F(MainFrameTest, ProfileTextCarriesTheUserNameAndANumberBelow150) {
  TRecordingMain& main = Create();
  const struct {
    QString user;
    QString pattern;
  } cases[] = {{"   ", "^Velloran1:(\\d+)$"}, {"", "^Velloran1:(\\d+)$"}, {"Ann", "^Velloran1:Ann (\\d+)$"}};
  for (const auto& c : cases) {
    Probe(main).LOCAL_USER() = c.user;
    main.show();
    const QRegularExpressionMatch match =
        QRegularExpression(c.pattern).match(Probe(main).TetheringAppProfile1().Text());
    ASSERT_TRUE(match.hasMatch()) << Probe(main).TetheringAppProfile1().Text().toStdString();
    // The number captured after the name must stay below 150.
    EXPECT_LT(match.captured(1).toInt(), 150);
    EXPECT_TRUE(Probe(main).TethMangr1().Enabled() && Probe(main).TetheringAppProfile1().Enabled());
    main.hide();
  }
}

// Buttons lie along one row at y 10 and 22 px high; only Send starts disabled and only Menu has no
// hint.
TEST_F(MainFrameTest, WindowControlsCarryTheirTextsHintsAndPlaces) {
  TRecordingMain& main = Show();
  EXPECT_EQ(main.windowTitle(), "Quillmere Media Player");
  EXPECT_EQ(main.size(), QSize(845, 672));
  const struct {
    TButton* button;
    QString text;
    QString hint;
    int x;
    int width;
    bool enabled;
  } buttons[] = {
      {Probe(main).OpnBtn1(), "Open", "Open Video, Music or Picture File", 6, 65, true},
      {Probe(main).InternetBtn1(), "Internet", "Open Video, Music or Picture File on the Internet", 76, 75, true},
      {Probe(main).PlayBtn(), "Play", "Play Multimedia File", 156, 65, true},
      {Probe(main).StopBtn(), "Stop", "Stop Multimedia File Playing", 226, 65, true},
      {Probe(main).StepFrwdBtn(), "Step Next", "Step through Multimedia File", 296, 80, true},
      {Probe(main).SlowBtn(), "Slower", "Slow Multimedia File Playing", 380, 75, true},
      {Probe(main).FastBtn(), "Faster", "Speed up Multimedia File Playing", 460, 75, true},
      {Probe(main).SaveBtn(), "Save", "Save Multimedia File", 539, 65, true},
      {Probe(main).SendBtn(), "Send", "Send Multimedia File to User on LAN", 609, 65, false},
      {Probe(main).MenuBtn(), "Menu", "", 688, 77, true},
      {Probe(main).HelpBtn(), "Help", "Help with Mulimedia Player", 771, 65, true},
  };
  for (const auto& b : buttons) {
    EXPECT_EQ(b.button->text(), b.text);
    EXPECT_EQ(b.button->toolTip(), b.hint) << b.text.toStdString();
    EXPECT_EQ(b.button->geometry(), QRect(b.x, 10, b.width, 22)) << b.text.toStdString();
    EXPECT_EQ(b.button->isEnabled(), b.enabled) << b.text.toStdString();
  }
  QStringList tabs;
  for (int i = 0; i < Probe(main).TabControl1()->count(); ++i) tabs << Probe(main).TabControl1()->tabText(i);
  EXPECT_EQ(tabs, QStringList({"Open  ", "Favorites  ", "History  ", "Capture / Sent", "Options"}));
  EXPECT_EQ(Probe(main).TabControl1()->height(), 236);
  EXPECT_EQ(Probe(main).ToolBar1()->height(), 40);
  EXPECT_EQ(Probe(main).StatusBar1()->height(), 26);
  QStringList items;
  // Separators become "-" so the whole menu layout, their places included, is compared as one
  // list.
  for (QAction* action : Probe(main).PopupMenu1()->actions()) items << (action->isSeparator() ? "-" : action->text());
  EXPECT_EQ(items, QStringList({"Edit Description", "-", "Delete", "Delete All", "-", "Sort by Name", "Sort by Date",
                                "-", "Tracks", "-", "Help"}));
  // Hidden until something is opened.
  EXPECT_FALSE(Probe(main).Edit1()->isVisible() || Probe(main).TrackBar1()->isVisible() ||
               Probe(main).TrackBar2()->isVisible());
  EXPECT_FALSE(Probe(main).Image2()->isVisible());
  // One list entry for each of the 26 style files written on first start.
  EXPECT_EQ(Probe(main).ListBox1()->count(), 26);
}

TEST_F(MainFrameTest, ResizeTo600NarrowsAddressFieldAndPositionBar) {
  TRecordingMain& main = Show();
  // Before any resize the close button already lies inside the Open tab's area.
  EXPECT_TRUE(Probe(main).TabItem1()->rect().contains(Probe(main).CloseBtn()->geometry()));
  main.resize(600, 672);
  // Resizing is not guaranteed to finish at once, so the test waits up to 2000 ms for the new
  // width.
  ASSERT_TRUE(WaitUntil([&] { return main.width() == 600; }, 2000));
  // At a window width of 600 the address field and the position bar are both 450 px wide.
  EXPECT_EQ(Probe(main).Edit1()->width(), 450);
  EXPECT_EQ(Probe(main).TrackBar1()->width(), 450);
  // The close button sits 50 px above the bottom of its own 22 px height in the tab control; a 236
  // px tab control, for example, puts it at y 164.
  EXPECT_EQ(Probe(main).CloseBtn()->y(), Probe(main).TabControl1()->height() - 22 - 50);
  EXPECT_TRUE(Probe(main).TabItem1()->rect().contains(Probe(main).CloseBtn()->geometry()));
  // Narrower than the design width, Menu and Help still end the bar, clear of the others.
  EXPECT_EQ(Probe(main).HelpBtn()->geometry().right(), Probe(main).ToolBar1()->width() - 1 - 4);
  EXPECT_GT(Probe(main).MenuBtn()->x(), Probe(main).SendBtn()->geometry().right());
  // From the design width up, anchored to the top-right corner.
  main.resize(1000, 672);
  ASSERT_TRUE(WaitUntil([&] { return main.width() == 1000; }, 2000));
  // At 1000 px each button keeps the gap to the right edge it had at the 845 px design width: Menu
  // 845 − 688 = 157, so x 843, and Help 74, so x 926.
  EXPECT_EQ(Probe(main).MenuBtn()->x(), 1000 - (845 - 688));
  EXPECT_EQ(Probe(main).HelpBtn()->x(), 1000 - (845 - 771));
}

// Closing while a clip plays pauses it, without stopping it, and copies the window's current size
// into WINWIDTH and WINHEIGHT.
TEST_F(MainFrameTest, ClosingWhilePlayingPausesAndStoresThePlacement) {
  const QString clip = CopyFixture("clip_h264_aac_10s.mp4", "long.mp4");
  TRecordingMain& main = Show({clip});
  ASSERT_TRUE(Probe(main).Velloran1().Playing());
  bool closed = false;
  // Connected before close() so that a Closed signal emitted while closing sets the flag before
  // close() returns.
  QObject::connect(&main, &TMain1::Closed, [&] { closed = true; });
  EXPECT_TRUE(main.close());
  EXPECT_TRUE(closed);
  EXPECT_TRUE(Probe(main).Velloran1().Paused());
  EXPECT_EQ(Probe(main).WINWIDTH(), main.width());
  EXPECT_EQ(Probe(main).WINHEIGHT(), main.height());
}

TEST_F(MainFrameTest, MenuButtonOpensThePopupBesideTheWindow) {
  TRecordingMain& main = Show();
  QTest::mouseClick(Probe(main).MenuBtn(), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return Probe(main).PopupMenu1()->isVisible(); }, 2000));
  // The popup opens 150 px right of and 200 px below the window's own position, not at the button.
  EXPECT_EQ(Probe(main).PopupMenu1()->pos(), QPoint(main.x() + 150, main.y() + 200));
  // Closed here so the popup does not stay open past the test.
  Probe(main).PopupMenu1()->close();
}

}  // namespace
}  // namespace velloran::testing
