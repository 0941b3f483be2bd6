// Help window: topics by page, Previous / Next, Contents, font, resize rule.
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>

#include "apptest.h"
#include "controls.h"

namespace velloran::testing {
namespace {

using HelpWinTest = AppTest;

// Joins rows first to last of the help text, both included: Lines(24, 30) is the seven rows of the
// History topic.
QString Lines(int first, int last) { return HelpText().mid(first, last - first + 1).join('\n'); }

TEST_F(HelpWinTest, TopicRangesEndWithABlankLineAndStartWithTheirRow) {
  const QStringList& text = HelpText();
  // Row 48 is read below, so the text needs at least 49 rows.
  ASSERT_GT(text.size(), 48);
  const struct {
    int first;
    int last;
    QString title;
  } topics[] = {{0, 14, "Quillmere Media Player"},
                {15, 23, "Favorites"},
                {24, 30, "History"},
                {31, 39, "Capture/Share"},
                {40, 46, "Options"}};
  for (const auto& t : topics) {
    EXPECT_EQ(text[t.first], t.title);
    // Each topic ends in a blank row, and every row from its third up to that blank row is
    // non-empty; the second row is left unchecked.
    EXPECT_TRUE(text[t.last].isEmpty()) << t.last;
    for (int i = t.first + 2; i < t.last; ++i) EXPECT_FALSE(text[i].isEmpty()) << i;
  }
  EXPECT_TRUE(text[47].isEmpty());
  // The keyboard topic follows, from the window's table of keys.
  EXPECT_EQ(text[48], "Keyboard");
  EXPECT_TRUE(text.contains("Space: Play or pause"));
  EXPECT_TRUE(text.contains("Ctrl+O: Open files"));
  EXPECT_TRUE(text.contains("#: Next audio track"));
  EXPECT_TRUE(text.last().isEmpty());
}

TEST_F(HelpWinTest, OpenedOnHistoryShowsItsLinesAndNextGoesToFavorites) {
  TRecordingMain& main = Show();
  THelpWin1& help = Help();
  EXPECT_EQ(help.windowTitle(), "Quillmere Media Player Help");
  // With the third page current, Help opens on the History lines and the list's first row is
  // selected.
  Probe(main).TabControl1()->setCurrentWidget(Probe(main).TabItem3());
  QTest::mouseClick(Probe(main).HelpBtn(), Qt::LeftButton);
  ASSERT_TRUE(help.isVisible());
  EXPECT_EQ(help.Memo1->toPlainText(), Lines(24, 30));
  EXPECT_EQ(help.ListBox1->currentRow(), 0);

  // Next moves to list row 1, which here shows the Favorites lines.
  QTest::mouseClick(help.NextBtn, Qt::LeftButton);
  EXPECT_EQ(help.ListBox1->currentRow(), 1);
  EXPECT_EQ(help.Memo1->toPlainText(), Lines(15, 23));
}

TEST_F(HelpWinTest, EachPageOpensItsTopicAtEveryShow) {
  TRecordingMain& main = Show();
  THelpWin1& help = Help();
  const struct {
    QWidget* page;
    int first;
    int last;
  } pages[] = {{Probe(main).TabItem1(), 0, 14},
               {Probe(main).TabItem2(), 15, 23},
               {Probe(main).TabItem3(), 24, 30},
               {Probe(main).TabItem4(), 31, 39},
               {Probe(main).TabItem5(), 40, 46}};
  for (const auto& p : pages) {
    Probe(main).TabControl1()->setCurrentWidget(p.page);
    Probe(main).mnuHelp()->trigger();
    EXPECT_EQ(help.Memo1->toPlainText(), Lines(p.first, p.last)) << p.first;
    help.close();
  }
}

TEST_F(HelpWinTest, PreviousOnTheFirstRowAndNextOnTheLastDoNothing) {
  Show();
  THelpWin1& help = Help();
  help.show();
  help.PreviousBtnClick();
  EXPECT_EQ(help.ListBox1->currentRow(), 0);
  EXPECT_EQ(help.Memo1->toPlainText(), Lines(0, 14));

  // The keyboard topic runs from row 48 to the last row of the text.
  const QString keyboard = Lines(48, static_cast<int>(HelpText().size()) - 1);
  // Row 5 is the keyboard topic, the last row of the list, opened just as a double-click would
  // open it.
  help.ListBox1->setCurrentRow(5);
  help.ListBox1DblClick();
  EXPECT_EQ(help.Memo1->toPlainText(), keyboard);
  help.NextBtnClick();
  EXPECT_EQ(help.ListBox1->currentRow(), 5);
  EXPECT_EQ(help.Memo1->toPlainText(), keyboard);
  help.PreviousBtnClick();
  EXPECT_EQ(help.Memo1->toPlainText(), Lines(40, 46));
}

TEST_F(HelpWinTest, ResizeContentsAndFont) {
  Show();
  THelpWin1& help = Help();
  help.show();
  help.resize(400, 400);
  ASSERT_TRUE(WaitUntil([&] { return help.width() == 400; }, 2000));
  // At 400 wide, Next sits at x 150 and Contents at 400 - 80 - 30 = 290.
  EXPECT_EQ(help.NextBtn->x(), 150);
  EXPECT_EQ(help.ContentBtn->x(), 400 - 80 - 30);

  QTest::mouseClick(help.ContentBtn, Qt::LeftButton);
  EXPECT_TRUE(help.Panel1->isVisible());
  EXPECT_EQ(help.ContentBtn->text(), "Contents Off");
  QTest::mouseClick(help.ContentBtn, Qt::LeftButton);
  EXPECT_FALSE(help.Panel1->isVisible());
  EXPECT_EQ(help.ContentBtn->text(), "Contents");

  const qreal size = help.Memo1->font().pointSizeF();
  // Two double-clicks on the text raise the font by 2 points in all.
  QTest::mouseDClick(help.Memo1->viewport(), Qt::LeftButton);
  QTest::mouseDClick(help.Memo1->viewport(), Qt::LeftButton);
  EXPECT_DOUBLE_EQ(help.Memo1->font().pointSizeF(), size + 2);
}

TEST_F(HelpWinTest, OpensOnlyWebPagesTheUserSet) {
  Show();
  THelpWin1& help = Help();
  QList<QUrl> opened;
  // OpenUrl is replaced by a recorder, so no page is actually opened.
  help.OpenUrl = [&](const QUrl& url) { opened << url; };
  help.show();
  help.close();
  // With no maker pages set, showing the window opens nothing.
  EXPECT_TRUE(opened.isEmpty());

  help.MakerPages = {"https://example.invalid/velloran", "file:///etc/passwd"};
  help.show();
  // Of the two pages set, only the https one is opened and the file URL is passed over.
  EXPECT_EQ(opened, QList<QUrl>({QUrl("https://example.invalid/velloran")}));
}

}  // namespace
}  // namespace velloran::testing
