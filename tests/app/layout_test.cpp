// The window's layout at the sizes users give it: nothing covered, nothing cut, and no
// picture that resizes the window.
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include "apptest.h"
#include "controls.h"

namespace velloran::testing {
namespace {

using LayoutTest = AppTest;

// Every visible child of parent lies inside it and none overlaps another.
void ExpectSideBySide(QWidget* parent, const QList<QWidget*>& children, const char* what) {
  // Each child's geometry is in the parent's coordinates, so it is compared with parent->rect(),
  // whose origin is 0,0. The inner loop starts at i + 1 so each pair is tested once; for example,
  // 11 buttons give 55 overlap checks.
  for (int i = 0; i < children.size(); ++i) {
    QWidget* a = children[i];
    EXPECT_TRUE(parent->rect().contains(a->geometry())) << what << ": " << a->objectName().toStdString() << " cut off";
    for (int j = i + 1; j < children.size(); ++j)
      EXPECT_FALSE(a->geometry().intersects(children[j]->geometry()))
          << what << ": " << a->objectName().toStdString() << " covers " << children[j]->objectName().toStdString();
  }
}

TEST_F(LayoutTest, EveryControlStaysVisibleFrom600PixelsWideUp) {
  TRecordingMain& main = Show();
  // The sizes run from the 600 by 500 minimum, through a middle size, up to a full HD window.
  // Every check below repeats at each size because the layout changes with the width.
  for (const QSize size : {QSize(600, 500), QSize(845, 672), QSize(1920, 1080)}) {
    main.resize(size);
    // ASSERT stops the test if the window never reports the requested size, since every later
    // check would otherwise read a layout for the wrong size.
    ASSERT_TRUE(WaitUntil([&] { return main.size() == size; }, 2000)) << size.width();
    // Queued layout work gets a chance to run before any geometry is read.
    Pump(50);
    QList<QWidget*> buttons;
    // findChildren searches recursively, so nested TButtons are collected too. The list holds
    // QWidget* so it can be passed to ExpectSideBySide.
    for (TButton* button : Probe(main).ToolBar1()->findChildren<TButton*>()) buttons << button;
    // A different button count stops this size's checks before the pairwise overlap test runs on
    // the wrong set.
    ASSERT_EQ(buttons.size(), 11);
    ExpectSideBySide(Probe(main).ToolBar1(), buttons, "tool bar");
    for (QWidget* button : buttons) {
      auto* b = static_cast<TButton*>(button);
      // A width at least the caption's advance in the button's own font means the caption is not
      // clipped. Padding is not counted, so this is only a lower bound.
      EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text())) << b->text().toStdString() << " clipped";
    }
    // Every page's tab shows, without scroll buttons.
    QTabBar* tabs = Probe(main).TabControl1()->tabBar();
    // When tabs run left to right, the last tab's right edge is the furthest one. If it lies
    // within the tab widget's width, every tab fits without scroll buttons.
    EXPECT_LE(tabs->tabRect(tabs->count() - 1).right(), Probe(main).TabControl1()->width()) << size.width();

    // The options page must be current, because children of a page that is not shown report
    // isVisible as false.
    Probe(main).TabControl1()->setCurrentWidget(Probe(main).TabItem5());
    Pump(50);
    const QList<QWidget*> options = {Probe(main).Label2(),          Probe(main).CMBUSERS(),
                                     Probe(main).ConnectBtn(),      Probe(main).Edit6(),
                                     Probe(main).Label14(),         Probe(main).CMBGRIDCLR(),
                                     Probe(main).Edit2(),           Probe(main).LanPasswordEdit(),
                                     Probe(main).ShowPasswordBox(), Probe(main).LanPasswordWarning()};
    // All ten option widgets are checked for overlap and for lying inside Panel1, including the
    // warning.
    ExpectSideBySide(Probe(main).Panel1(), options, "options");
    for (QWidget* widget : options) {
      // The warning may be hidden, so only the other nine widgets must be visible.
      if (widget != Probe(main).LanPasswordWarning()) {
        EXPECT_TRUE(widget->isVisible()) << widget->objectName().toStdString() << " hidden";
      }
    }
    Probe(main).TabControl1()->setCurrentWidget(Probe(main).TabItem3());
    Pump(50);
    // A grid geometry equal to the page's rect means the grid fills its page with no margin.
    EXPECT_EQ(Probe(main).StringGrid2()->geometry(), Probe(main).TabItem3()->rect()) << "the grid fills its page";
  }
}

// Closed, the peer box shows the selected peer's whole key fingerprint, and an unverified
// device's warning, at every width; only the name is cut to make room.
TEST_F(LayoutTest, ThePeerBoxShowsTheWholeFingerprint) {
  TRecordingMain& main = Show();
  const QString fingerprint = "3f2a-9c01-77be-d4e0";
  // The five rows pair a short name, a 64-character name that must be cut, and an empty name with
  // both verified states. All rows share one fingerprint, so the suffix check is the same for each
  // row.
  const QList<TPeerLabel> peers = {{"Ray", fingerprint, true},
                                   {QString(64, 'W'), fingerprint, true},
                                   {QString(), fingerprint, true},
                                   {"Ray", fingerprint, false},
                                   {QString(64, 'W'), fingerprint, false}};
  Probe(main).CMBUSERS()->SetPeers(peers);
  Probe(main).TabControl1()->setCurrentWidget(Probe(main).TabItem5());
  for (const QSize size : {QSize(600, 500), QSize(845, 672), QSize(1920, 1080)}) {
    main.resize(size);
    ASSERT_TRUE(WaitUntil([&] { return main.size() == size; }, 2000)) << size.width();
    Pump(50);
    for (int row = 0; row < peers.size(); ++row) {
      Probe(main).CMBUSERS()->setCurrentIndex(row);
      const QString shown = Probe(main).CMBUSERS()->ShownText();
      // The bracketed fingerprint must end the shown text, so any trimming can only fall on the
      // name.
      EXPECT_TRUE(shown.endsWith("[" + fingerprint + "]")) << shown.toStdString();
      // The warning prefix appears exactly when the row is unverified, and never otherwise.
      EXPECT_EQ(shown.contains("not verified: "), !peers[row].Verified) << shown.toStdString();
      // The shown text, measured in the box's own font, must fit TextWidth at every window size.
      EXPECT_LE(Probe(main).CMBUSERS()->fontMetrics().horizontalAdvance(shown), Probe(main).CMBUSERS()->TextWidth())
          << shown.toStdString();
      // Only the first character of the name is required, since a long name may be cut down to a
      // prefix. An empty name has nothing to check.
      if (!peers[row].Name.isEmpty()) {
        EXPECT_TRUE(shown.contains(peers[row].Name.left(1))) << shown.toStdString();
      }
    }
    // Back on row 0, the short name fits uncut, so the text takes its exact full form: the name, a
    // space, then the bracketed fingerprint.
    Probe(main).CMBUSERS()->setCurrentIndex(0);
    EXPECT_EQ(Probe(main).CMBUSERS()->ShownText(), "Ray [" + fingerprint + "]");
  }
}

TEST_F(LayoutTest, TheHelpWindowOpensOnTheScreenBesideTheToolBar) {
  TRecordingMain& main = Show();
  // Putting a 600 by 500 main window at the top-left corner leaves the most room beside it for the
  // help window.
  main.move(0, 0);
  main.resize(600, 500);
  THelpWin1& help = Help();
  QTest::mouseClick(Probe(main).HelpBtn(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&help));
  const QRect area = main.screen()->availableGeometry();
  // Frame geometry includes the window decorations. The whole frame must lie within the available
  // area, which excludes desktop panels.
  EXPECT_TRUE(area.contains(help.frameGeometry())) << "help at " << help.x() << "," << help.y();
  // Non-overlap is required only when both frame widths fit side by side. For example, a 1024-wide
  // area with frames 600 and 500 wide has no room (1100 > 1024), so overlap is allowed there.
  if (area.width() >= main.frameGeometry().width() + help.frameGeometry().width()) {  // room beside it
    EXPECT_FALSE(help.frameGeometry().intersects(main.frameGeometry())) << "the help window covers the main window";
  }
  // "Contents Off" fits its button.
  help.ContentBtnClick();
  // After the toggle the button reads "Contents Off". That text must fit the button's width, and
  // the button must end within the help window.
  EXPECT_GE(help.ContentBtn->width(), help.ContentBtn->fontMetrics().horizontalAdvance("Contents Off"));
  EXPECT_LE(help.ContentBtn->geometry().right(), help.width());
}

TEST_F(LayoutTest, ALargeSnapshotScalesIntoThePictureAreaWithoutResizingTheWindow) {
  TRecordingMain& main = Show();
  main.resize(845, 672);
  ASSERT_TRUE(WaitUntil([&] { return main.size() == QSize(845, 672); }, 2000));
  // A 1920 by 1080 picture is larger than the 845 by 672 window. If it were shown at its natural
  // size, it would push the window to grow.
  QImage big(1920, 1080, QImage::Format_RGB32);
  big.fill(Qt::red);
  Probe(main).Image1()->setPixmap(QPixmap::fromImage(big));
  // Image2 gets the same large pixmap so the picture area has something oversized to show once it
  // is toggled on.
  Probe(main).Image2()->setPixmap(Probe(main).Image1()->pixmap());
  // The first toggle shows Image2. The second toggle, after the checks, hides it again. The window
  // size must survive both.
  Probe(main).CapturePage().ToggleBtnClick();
  Pump(200);
  EXPECT_TRUE(Probe(main).Image2()->isVisible());
  EXPECT_EQ(main.size(), QSize(845, 672));
  // More than 100 pixels left for the tab control shows the picture did not squeeze the pages out.
  EXPECT_GT(Probe(main).TabControl1()->height(), 100) << "the pages keep their room";
  EXPECT_LE(Probe(main).Image2()->height(), Probe(main).Layout1()->height());
  Probe(main).CapturePage().ToggleBtnClick();
  EXPECT_EQ(main.size(), QSize(845, 672));
}

TEST_F(LayoutTest, AClickOnAColumnHeaderSortsTheList) {
  TRecordingMain& main = Show();
  // Adding the paths in the order b, c, a makes name order and adding order differ, so each sort
  // shows a distinct result.
  for (const char* path : {"/m/b.mp3", "/m/c.mp3", "/m/a.mp3"}) {
    Probe(main).CURRENT_PATH() = path;
    main.RecordHistory();
  }
  Probe(main).TabControl1()->setCurrentWidget(Probe(main).TabItem3());
  QHeaderView* header = Probe(main).StringGrid2()->horizontalHeader();
  // Column 1 is Name and column 5 is DateAdded, matching the header order that the History grid
  // test checks.
  const int nameColumn = 1;
  // The click lands 5 pixels inside the section's left edge, at half the header's height, so it
  // hits the Name section rather than a border between sections.
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(nameColumn) + 5, header->height() / 2));
  EXPECT_EQ(Probe(main).StringGrid2()->model()->index(0, nameColumn).data().toString(), "a.mp3");
  EXPECT_EQ(Probe(main).StringGrid2()->model()->index(2, nameColumn).data().toString(), "c.mp3");
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(5) + 5, header->height() / 2));  // DateAdded
  // Sorting on DateAdded restores the order of adding, which puts b.mp3 first.
  EXPECT_EQ(Probe(main).StringGrid2()->model()->index(0, nameColumn).data().toString(), "b.mp3") << "order of adding";
}

}  // namespace
}  // namespace velloran::testing
