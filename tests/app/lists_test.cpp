// Favorites and History: the tables behind the grids, Save, double-click, the popup
// menu and the Delete key, against real SQLite files in the working folder.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include "apptest.h"
#include "controls.h"
#include "tablemodel.h"

namespace velloran::testing {
namespace {

using ListsTest = AppTest;

// Values are read through the grid's model, so the list follows the order the grid shows,
// including any sort.
QStringList GridColumn(const QTableView* grid, int column) {
  QStringList values;
  for (int row = 0; row < grid->model()->rowCount(); ++row)
    values << grid->model()->index(row, column).data().toString();
  return values;
}

// Switching to the Favorites page first matters because Save adds nothing from the History or
// later pages.
void SaveFavorite(TMain1& main, const QString& path) {
  Probe(main).CURRENT_PATH() = path;
  Probe(main).TabControl1()->setCurrentWidget(Probe(main).TabItem2());
  main.SaveBtnClick();
}

TEST_F(ListsTest, EveryStartAddsAHistoryRowHoldingNameDescriptionPathAndType) {
  const QString song = WriteWav("song.mp3", 1);
  TRecordingMain& main = Show();
  for (int i = 0; i < 2; ++i) {
    // Each click on the open button takes one queued dialog answer, so one answer is pushed per
    // click.
    FDialogs.OpenAnswers.push_back({song});
    QTest::mouseClick(Probe(main).OpnBtn1(), Qt::LeftButton);
  }
  ASSERT_EQ(main.Recorded, QStringList({song, song}));
  auto history = ReadTable("History");
  ASSERT_EQ(history->RecordCount(), 2);
  // The two rows get different IDs, so opening the same path twice gives two History rows, not one
  // merged row.
  EXPECT_NE(history->Value(0, 0), history->Value(1, 0));
  for (int row = 0; row < 2; ++row) {
    EXPECT_EQ(history->Value(row, 1).toString(), "song.mp3");
    // The description is the file name plus " Description". With an empty name this becomes "
    // Description", as the Favorites test checks further down.
    EXPECT_EQ(history->Value(row, 2).toString(), "song.mp3 Description");
    EXPECT_EQ(history->Value(row, 3).toString(), song);
    EXPECT_EQ(history->Value(row, 4).toString(), "mp3");
    const QString added = history->Value(row, 5).toString();
    EXPECT_FALSE(added.isEmpty());
    // DateAdded must be present and no longer than 25 characters.
    EXPECT_LE(added.size(), 25);
  }
  // The grid shows the six fields in order.
  ASSERT_EQ(Probe(main).StringGrid2()->model()->rowCount(), 2);
  QStringList headers;
  for (int c = 0; c < Probe(main).StringGrid2()->model()->columnCount(); ++c)
    headers << Probe(main).StringGrid2()->model()->headerData(c, Qt::Horizontal).toString();
  EXPECT_EQ(headers, QStringList({"ID", "Name", "Description", "Path", "Type", "DateAdded"}));
  EXPECT_EQ(GridColumn(Probe(main).StringGrid2(), 3), QStringList({song, song}));
  EXPECT_TRUE(FDialogs.Notices.isEmpty()) << FDialogs.Notices.join('\n').toStdString();
}

TEST_F(ListsTest, SaveAddsAPathOnceAndOnlyFromTheOpenAndFavoritesPages) {
  TRecordingMain& main = Show();
  const QString song = "/music/song.mp3";
  // Each step saves one path from one page, then lists the whole Favorites Path column expected
  // afterwards.
  const struct {
    QWidget* page;
    QString path;
    QStringList favorites;
  } steps[] = {
      {Probe(main).TabItem1(), song, {song}},
      {Probe(main).TabItem1(), song, {song}},                                  // the same path again
      {Probe(main).TabItem2(), song, {song}},                                  // the same on Favorites
      {Probe(main).TabItem2(), "/music/Song.mp3", {song, "/music/Song.mp3"}},  // case counts
      {Probe(main).TabItem3(), "/music/other.mp3", {song, "/music/Song.mp3"}},
      {Probe(main).TabItem4(), "/music/other.mp3", {song, "/music/Song.mp3"}},
  };
  for (const auto& step : steps) {
    Probe(main).CURRENT_PATH() = step.path;
    Probe(main).TabControl1()->setCurrentWidget(step.page);
    QTest::mouseClick(Probe(main).SaveBtn(), Qt::LeftButton);
    EXPECT_EQ(Column("Favorites", "Path"), step.favorites) << main.ActivePageText().toStdString();
  }
  // The grid shows them ordered by Path.
  EXPECT_EQ(GridColumn(Probe(main).StringGrid1(), 3), QStringList({"/music/Song.mp3", song}));
  // Save never writes History, whatever page it runs from.
  EXPECT_EQ(ReadTable("History")->RecordCount(), 0);

  // With nothing opened yet the row has empty fields and is saved once too.
  Probe(main).CURRENT_PATH().clear();
  Probe(main).TabControl1()->setCurrentWidget(Probe(main).TabItem1());
  // Two saves of the empty path yield only one row, so the count is the two earlier paths plus
  // one.
  main.SaveBtnClick();
  main.SaveBtnClick();
  auto favorites = ReadTable("Favorites");
  ASSERT_EQ(favorites->RecordCount(), 3);
  // Locate moves to the empty-path row so that FieldByName reads that row.
  ASSERT_TRUE(favorites->Locate("Path", ""));
  EXPECT_EQ(favorites->FieldByName("Name").toString(), "");
  EXPECT_EQ(favorites->FieldByName("Description").toString(), " Description");
  EXPECT_EQ(favorites->FieldByName("Type").toString(), "");
}

TEST_F(ListsTest, ALongPathIsStoredAndReplayedWhole) {
  // A 200-character folder plus a 90-character name and ".mp4" adds 295 characters to the base
  // path. The assert at the copy step confirms the total exceeds 300.
  const QString folder = Path(QString(200, 'f'));
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString clip = folder + "/" + QString(90, 'c') + ".mp4";
  // The fixture is copied to the long path so the file can really be played from there.
  ASSERT_TRUE(QFile::copy(CopyFixture("clip_h264_aac.mp4", "c.mp4"), clip));
  ASSERT_GT(clip.size(), 300);
  TRecordingMain& main = Show();
  SaveFavorite(main, clip);
  SaveFavorite(main, clip);  // equals its stored copy: not added again
  EXPECT_EQ(Column("Favorites", "Path"), QStringList({clip}));

  // The path is cleared so only the double-click can set it again.
  Probe(main).CURRENT_PATH().clear();
  const QPoint cell = Probe(main).StringGrid1()->visualRect(Probe(main).StringGrid1()->model()->index(0, 1)).center();
  // A single click first makes the row current, then the double-click on the same cell plays it.
  QTest::mouseClick(Probe(main).StringGrid1()->viewport(), Qt::LeftButton, {}, cell);
  QTest::mouseDClick(Probe(main).StringGrid1()->viewport(), Qt::LeftButton, {}, cell);
  EXPECT_EQ(Probe(main).CURRENT_PATH(), clip);
  EXPECT_TRUE(Probe(main).Velloran1().Playing());
  EXPECT_EQ(Probe(main).Label1()->text(), clip);
  EXPECT_FALSE(Probe(main).Edit1()->isHidden());
  EXPECT_EQ(Probe(main).Edit1()->text(), clip);
  // The track bar's maximum must equal the media duration to within 0.001.
  EXPECT_NEAR(Probe(main).TrackBar1()->Max(), Probe(main).Velloran1().Duration(), 0.001);
  // A double-click records no History; the caption shows what plays.
  EXPECT_TRUE(main.Recorded.isEmpty());
  EXPECT_EQ(main.windowTitle(), "Quillmere Media Player - " + clip);
  EXPECT_TRUE(FDialogs.Notices.isEmpty()) << FDialogs.Notices.join('\n').toStdString();
}

TEST_F(ListsTest, HistoryDoubleClickPlaysTheRowAndLeavesTheStatusLine) {
  const QString clip = CopyFixture("clip_h264_aac.mp4", "clip.mp4");
  TRecordingMain& main = Show();
  Probe(main).CURRENT_PATH() = "  " + clip + " ";
  main.RecordHistory();
  Probe(main).CURRENT_PATH().clear();
  Probe(main).TabControl1()->setCurrentWidget(Probe(main).TabItem3());
  // The row is selected, then the handler is called directly, with no mouse event involved.
  Probe(main).StringGrid2()->selectRow(0);
  Probe(main).History().StringGrid2DblClick();
  EXPECT_EQ(Probe(main).CURRENT_PATH(), clip);  // blanks trimmed
  EXPECT_TRUE(Probe(main).Velloran1().Playing());
  // Unlike a Favorites double-click, which shows the path in Label1, a History double-click leaves
  // the status line empty.
  EXPECT_TRUE(Probe(main).Label1()->text().isEmpty());
  EXPECT_EQ(Probe(main).Edit1()->text(), clip);
  EXPECT_FALSE(Probe(main).TrackBar1()->isHidden() || Probe(main).TrackBar2()->isHidden());
}

TEST_F(ListsTest, DeleteAndDeleteAllAskTheirQuestionsAndActOnlyOnYesOnTheirPage) {
  TRecordingMain& main = Show();
  SaveFavorite(main, "/m/a/song.mp3");
  SaveFavorite(main, "/m/b/tune.mp3");
  Probe(main).CURRENT_PATH() = "/m/c/clip.mp4";
  main.RecordHistory();

  Probe(main).TabControl1()->setCurrentWidget(Probe(main).TabItem2());
  Probe(main).StringGrid1()->selectRow(0);
  // The answers are used in order: the first question gets No, the second gets Yes.
  FDialogs.YesNoAnswers = {false, true};
  main.MnuDeleteClick();
  // After the No answer, both favorites remain.
  EXPECT_EQ(Column("Favorites", "Name"), QStringList({"song.mp3", "tune.mp3"}));
  main.MnuDeleteClick();
  EXPECT_EQ(Column("Favorites", "Name"), QStringList({"tune.mp3"}));

  // On the first page both menu items still ask their questions, the third and fourth in the
  // expected list, yet Favorites keeps tune.mp3. This shows they act only on their own page.
  Probe(main).TabControl1()->setCurrentWidget(Probe(main).TabItem1());
  FDialogs.YesNoAnswers = {true, true};
  main.MnuDeleteClick();
  main.mnuDelAllClick();

  Probe(main).TabControl1()->setCurrentWidget(Probe(main).TabItem3());
  // Delete-all on History is answered No first, which keeps the single row, and Yes the second
  // time.
  FDialogs.YesNoAnswers = {false, true};
  main.mnuDelAllClick();
  EXPECT_EQ(ReadTable("History")->RecordCount(), 1);
  main.mnuDelAllClick();

  // The question text joins the name and "from" with no space between them. On the first page the
  // name and the list name are empty, which is why the third and fourth questions read that way.
  EXPECT_EQ(
      FDialogs.Questions,
      QStringList({"Do You want to Delete: song.mp3from the list ?", "Do You want to Delete: song.mp3from the list ?",
                   "Do You want to Delete: from the list ?", "Do You want to Delete all  from the list ?",
                   "Do You want to Delete all History from the list ?",
                   "Do You want to Delete all History from the list ?"}));
  EXPECT_EQ(ReadTable("History")->RecordCount(), 0);
  EXPECT_EQ(Probe(main).StringGrid2()->model()->rowCount(), 0);
  EXPECT_EQ(Column("Favorites", "Name"), QStringList({"tune.mp3"}));
}

// The question names a row: a row added while it is open (the queue moving on to its next
// entry) does not take its place.
TEST_F(ListsTest, DeleteRemovesTheRowItAskedAboutThoughTheListChangedMeanwhile) {
  TRecordingMain& main = Show();
  Probe(main).CURRENT_PATH() = "/m/a/first.mp4";
  main.RecordHistory();
  Probe(main).TabControl1()->setCurrentWidget(Probe(main).TabItem3());
  FDialogs.YesNoAnswers = {true};
  // The callback runs while the question is showing and adds a second History row.
  FDialogs.WhileOpen = [&] {
    Probe(main).CURRENT_PATH() = "/m/b/next.mp4";
    main.RecordHistory();
  };
  main.MnuDeleteClick();
  // Clearing the callback keeps any later dialog from adding rows.
  FDialogs.WhileOpen = nullptr;
  EXPECT_EQ(FDialogs.Questions, QStringList({"Do You want to Delete: first.mp4from the list ?"}));
  // Only first.mp4, the row named in the question, is removed; next.mp4 stays.
  EXPECT_EQ(Column("History", "Name"), QStringList({"next.mp4"}));
}

TEST_F(ListsTest, DeleteKeyRemovesTheSelectedRowWithoutAQuestion) {
  TRecordingMain& main = Show();
  for (const char* path : {"/m/1.mp3", "/m/2.mp3", "/m/3.mp3"}) SaveFavorite(main, path);
  Probe(main).TabControl1()->setCurrentWidget(Probe(main).TabItem2());
  Probe(main).StringGrid1()->setFocus();
  // Row 1 in Path order is /m/2.mp3.
  Probe(main).StringGrid1()->selectRow(1);
  QTest::keyClick(Probe(main).StringGrid1(), Qt::Key_Delete);
  EXPECT_EQ(Column("Favorites", "Path"), QStringList({"/m/1.mp3", "/m/3.mp3"}));
  EXPECT_EQ(GridColumn(Probe(main).StringGrid1(), 3), QStringList({"/m/1.mp3", "/m/3.mp3"}));
  // After each removal a row stays selected, so two more presses clear the last two rows.
  QTest::keyClick(Probe(main).StringGrid1(), Qt::Key_Delete);
  QTest::keyClick(Probe(main).StringGrid1(), Qt::Key_Delete);
  EXPECT_EQ(ReadTable("Favorites")->RecordCount(), 0);
  QTest::keyClick(Probe(main).StringGrid1(), Qt::Key_Delete);  // empty: nothing happens
  QTest::keyClick(Probe(main).StringGrid1(), Qt::Key_A);       // other keys delete nothing

  Probe(main).CURRENT_PATH() = "/m/h.mp3";
  main.RecordHistory();
  // The same path recorded twice gives two History rows, and the Delete key removes just one.
  main.RecordHistory();
  Probe(main).TabControl1()->setCurrentWidget(Probe(main).TabItem3());
  Probe(main).StringGrid2()->setFocus();
  Probe(main).StringGrid2()->selectRow(0);
  QTest::keyClick(Probe(main).StringGrid2(), Qt::Key_Delete);
  EXPECT_EQ(ReadTable("History")->RecordCount(), 1);
  // No question is asked on either page.
  EXPECT_TRUE(FDialogs.Questions.isEmpty());
  EXPECT_TRUE(FDialogs.Notices.isEmpty()) << FDialogs.Notices.join('\n').toStdString();
}

TEST_F(ListsTest, SortByNameHoldsForNewRowsAndARestartOrdersFavoritesByPath) {
  TRecordingMain& main = Show();
  for (const char* path : {"/m/b/zeta.mp3", "/m/c/alpha.mp3", "/m/a/mid.mp3"}) SaveFavorite(main, path);
  // By default the grid is in Path order: /m/a, /m/b, /m/c, giving mid, zeta, alpha.
  EXPECT_EQ(GridColumn(Probe(main).StringGrid1(), 1), QStringList({"mid.mp3", "zeta.mp3", "alpha.mp3"}));
  Probe(main).TabControl1()->setCurrentWidget(Probe(main).TabItem2());
  Probe(main).MenuItem2()->trigger();
  EXPECT_EQ(GridColumn(Probe(main).StringGrid1(), 1), QStringList({"alpha.mp3", "mid.mp3", "zeta.mp3"}));
  // After sorting, the Path column is 360 pixels wide.
  EXPECT_EQ(Probe(main).StringGrid1()->columnWidth(3), 360);
  SaveFavorite(main, "/m/z/beta.mp3");
  // A newly saved row takes its place in the name order, not at the end.
  EXPECT_EQ(GridColumn(Probe(main).StringGrid1(), 1), QStringList({"alpha.mp3", "beta.mp3", "mid.mp3", "zeta.mp3"}));
  Probe(main).MenuItem3()->trigger();  // by order of adding
  // Order of adding gives zeta, alpha, mid, beta.
  EXPECT_EQ(GridColumn(Probe(main).StringGrid1(), 1), QStringList({"zeta.mp3", "alpha.mp3", "mid.mp3", "beta.mp3"}));

  // Destroying the window and showing a new one reloads the files. Favorites come back in Path
  // order whatever sort was last chosen.
  FMain.reset();
  TRecordingMain& again = Show();
  EXPECT_EQ(GridColumn(Probe(again).StringGrid1(), 3),
            QStringList({"/m/a/mid.mp3", "/m/b/zeta.mp3", "/m/c/alpha.mp3", "/m/z/beta.mp3"}));
  // The first row is current and the one shown selected: the Delete key removes it.
  EXPECT_EQ(Probe(again).StringGrid1()->currentIndex().row(), 0);
  EXPECT_EQ(Probe(again).StringGrid1()->selectionModel()->selectedRows().value(0).row(), 0);
  Probe(again).TabControl1()->setCurrentWidget(Probe(again).TabItem2());
  Probe(again).StringGrid1()->setFocus();
  QTest::keyClick(Probe(again).StringGrid1(), Qt::Key_Delete);
  EXPECT_EQ(Column("Favorites", "Path"), QStringList({"/m/b/zeta.mp3", "/m/c/alpha.mp3", "/m/z/beta.mp3"}));
  // Save of a path already there makes its row the current one.
  Probe(again).CURRENT_PATH() = "/m/c/alpha.mp3";
  again.SaveBtnClick();
  // After mid.mp3 is removed, Path order is zeta, alpha, beta, so alpha is at row 1.
  EXPECT_EQ(Probe(again).StringGrid1()->currentIndex().row(), 1);
}

TEST_F(ListsTest, OnlyTheFavoritesDescriptionIsEditedInPlaceAndReachesTheFile) {
  TRecordingMain& main = Show();
  SaveFavorite(main, "/m/song.mp3");
  // A History row is added so the final loop has a row to test for editability.
  main.RecordHistory();
  QTableView* grid = Probe(main).StringGrid1();
  grid->setFocus();
  auto click = [grid](int column) {
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(0, column)).center());
  };
  // Clicking the Name column leaves it read-only. Clicking Description makes that cell editable.
  click(1);
  EXPECT_FALSE(grid->model()->flags(grid->model()->index(0, 1)) & Qt::ItemIsEditable);
  click(2);
  EXPECT_TRUE(grid->model()->flags(grid->model()->index(0, 2)) & Qt::ItemIsEditable);
  // The M key both opens the editor and types "m", so "ine" completes "mine".
  QTest::keyClick(grid, Qt::Key_M);  // typing opens the cell's editor
  QWidget* editor = QApplication::focusWidget();
  ASSERT_NE(editor, nullptr);
  ASSERT_NE(editor, grid);
  QTest::keyClicks(editor, "ine");
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_TRUE(WaitUntil([&] { return grid->model()->index(0, 2).data().toString() == "mine"; }, 2000));
  EXPECT_EQ(Column("Favorites", "Description"), QStringList({"mine"}));

  click(3);  // another column switches editing off again
  EXPECT_FALSE(grid->model()->flags(grid->model()->index(0, 2)) & Qt::ItemIsEditable);

  // "Edit Description" opens the current favourite's description.
  Probe(main).TabControl1()->setCurrentWidget(Probe(main).TabItem2());
  // End moves past "mine" so the typed "s" appends to it, giving "mines".
  Probe(main).mnuEditDesc()->trigger();
  editor = QApplication::focusWidget();
  ASSERT_NE(editor, nullptr);
  ASSERT_NE(editor, grid);
  QTest::keyClick(editor, Qt::Key_End);
  QTest::keyClicks(editor, "s");
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_TRUE(WaitUntil([&] { return Column("Favorites", "Description") == QStringList({"mines"}); }, 2000));
  // All six History columns stay read-only.
  for (int column = 0; column < 6; ++column)
    EXPECT_FALSE(Probe(main).StringGrid2()->model()->flags(Probe(main).StringGrid2()->model()->index(0, column)) &
                 Qt::ItemIsEditable);
}

TEST_F(ListsTest, ACorruptHistoryFileIsReportedKeptAndHistoryStartsEmpty) {
  ASSERT_TRUE(QDir().mkpath(Path("DataFiles")));
  // The 19-character phrase repeated 100 times gives 1900 bytes that do not form a valid table.
  const QByteArray garbage = QByteArray("not a table at all ").repeated(100);
  QFile file(Path("DataFiles/History.cds"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(garbage);
  file.close();

  TRecordingMain& main = Show();
  // Exactly one notice is shown, and it names both the file and its kept copy.
  ASSERT_EQ(FDialogs.Notices.size(), 1);
  const QStringList kept = QDir(Path("DataFiles")).entryList({"History.cds.damaged-*"}, QDir::Files);
  ASSERT_EQ(kept.size(), 1);
  EXPECT_TRUE(FDialogs.Notices[0].contains("History.cds")) << FDialogs.Notices[0].toStdString();
  EXPECT_TRUE(FDialogs.Notices[0].contains(kept[0])) << FDialogs.Notices[0].toStdString();
  QFile keptFile(Path("DataFiles/" + kept[0]));
  ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
  // The kept copy holds the damaged bytes unchanged.
  EXPECT_EQ(keptFile.readAll(), garbage);
  EXPECT_EQ(Probe(main).StringGrid2()->model()->rowCount(), 0);
  Probe(main).CURRENT_PATH() = "/m/new.mp3";
  // Recording still works after the reset, starting from an empty History.
  main.RecordHistory();
  EXPECT_EQ(Column("History", "Path"), QStringList({"/m/new.mp3"}));
}

}  // namespace
}  // namespace velloran::testing
