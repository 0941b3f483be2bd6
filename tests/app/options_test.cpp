// Options and styles: the Options table at start and close, the placement, the
// style list, the grid colours, the receive folder and the sharing password.
#include <sys/stat.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include "apptest.h"
#include "styles.h"
#include "tablemodel.h"

namespace velloran::testing {
namespace {

class OptionsTest : public AppTest {
 protected:
  // Makes the first Options record hold values.
  void StoreOptions(const TFieldValues& values) {
    // Reads the Options file directly. It appends the first record when the table is empty and
    // edits that record otherwise, so calling it in a loop keeps a single record, which the next
    // Create reads.
    auto options = ReadTable("Options");
    if (options->RecordCount() == 0) {
      options->Append(values);
    } else {
      options->First();
      options->Edit(values);
    }
  }
  void MakeStyles() {
    // The folder exists before the window starts, so the files written here are the ones it finds.
    ASSERT_TRUE(QDir().mkpath(Path("Styles")));
    WriteStyleFiles(Path("Styles"));
  }
  QString Stored(const QString& field) {
    const QStringList values = Column("Options", field);
    // Any record count other than one yields a text such as "<0 records>", which fails the
    // comparison and shows the count.
    return values.size() == 1 ? values[0] : "<" + QString::number(values.size()) + " records>";
  }
  static void SaveFavorite(TMain1& main, const QString& path) {
    // The Save button acts on the current tab, so switching to the Favorites tab makes it add
    // CURRENT_PATH as a favourite.
    Probe(main).CURRENT_PATH() = path;
    Probe(main).TabControl1()->setCurrentWidget(Probe(main).TabItem2());
    main.SaveBtnClick();
  }
  static void Click(QListWidget* list, const QString& text, bool twice = false) {
    // value(0) gives nullptr when no item has that exact text, which the assertion then reports.
    QListWidgetItem* item = list->findItems(text, Qt::MatchExactly).value(0);
    ASSERT_NE(item, nullptr) << text.toStdString();
    // Scrolling first keeps the item's rectangle inside the viewport, where the click must land.
    list->scrollToItem(item);
    const QPoint at = list->visualItemRect(item).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    // A double click is sent after the single click, as a user would produce it.
    if (twice) QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
  }
};

TEST_F(OptionsTest, FirstStartMakesAnEmptyFileAndCloseStoresTheSettingsAndPlacement) {
  TRecordingMain& main = Show();
  EXPECT_TRUE(QFile::exists(Path("DataFiles/Options.cds")));
  EXPECT_EQ(ReadTable("Options")->RecordCount(), 0);
  // Nothing is stored yet, so the grid keeps the toolkit's default fill.
  EXPECT_TRUE(Probe(main).StringGrid1()->styleSheet().isEmpty());  // the toolkit's fill until a colour is picked
  main.resize(700, 500);
  main.close();
  // -16711936 is 0xFF00FF00 read as a signed 32-bit value: 4278255360 − 2^32.
  EXPECT_EQ(Stored("GridColor"), "-16711936");  // opaque lime, signed
  EXPECT_EQ(Stored("Style"), "Air.Style");
  EXPECT_EQ(Stored("Width"), "700");
  EXPECT_EQ(Stored("Height"), "500");
  EXPECT_EQ(Stored("DownLoadFldr"), Probe(main).SENDFILE_PAth());
  // Close also stamps the record with the time of the save.
  EXPECT_FALSE(ReadTable("Options")->FieldByName("LastUpdate").toDateTime().isNull());

  // Destroying the window lets the next Create read what was stored at close.
  FMain.reset();
  TRecordingMain& again = Create();
  EXPECT_EQ(again.size(), QSize(700, 500));
  EXPECT_EQ(Probe(again).GRIDGRAD_COLOR(), 0xFF00FF00u);
  // The stored colour is applied at start, so the grid now carries a style sheet, unlike on first
  // start.
  EXPECT_FALSE(Probe(again).StringGrid1()->styleSheet().isEmpty());
}

// Widths below 600 open 650 wide, 600 itself is kept, and WINWIDTH holds the stored value rather
// than the width the window opened with.
TEST_F(OptionsTest, AStoredWidthBelow600Opens650Wide) {
  const struct {
    int stored;
    int opened;
  } cases[] = {{500, 650}, {599, 650}, {600, 600}, {900, 900}};
  for (const auto& c : cases) {
    StoreOptions({{"Left", 20}, {"Top", 30}, {"Height", 480}, {"Width", c.stored}});
    TRecordingMain& main = Create();
    EXPECT_EQ(main.width(), c.opened) << c.stored;
    EXPECT_EQ(main.height(), 480);
    EXPECT_EQ(main.pos(), QPoint(20, 30));
    EXPECT_EQ(Probe(main).WINWIDTH(), c.stored);
    // Reset in every pass so that the next Create reads the record as StoreOptions just changed
    // it.
    FMain.reset();
  }
}

TEST_F(OptionsTest, AStoredStyleIsSelectedAndAppliedAndAMissingOneGivesAirStyle) {
  MakeStyles();
  // Vapor.Style stays in the list of names but loses its file.
  ASSERT_TRUE(QFile::remove(Path("Styles/Vapor.Style")));
  // The file is readable, yet it lies outside the Styles folder and is named by a path rather than
  // a style name.
  QFile outside(Path("Outside.Style"));
  ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
  outside.write("QWidget { color: red; }");
  outside.close();
  const struct {
    QString stored;
    QString chosen;
  } cases[] = {{"Jet.Style", "Jet.Style"},
               {"Vapor.Style", "Air.Style"},       // its file is gone
               {"../Outside.Style", "Air.Style"},  // a path, not a style name
               {"", "Air.Style"}};
  for (const auto& c : cases) {
    StoreOptions({{"Style", c.stored}, {"Width", 845}, {"Height", 672}});
    TRecordingMain& main = Create();
    EXPECT_EQ(Probe(main).STYLE_NAME(), c.chosen) << c.stored.toStdString();
    // Asserted first so that the following line can dereference the current item.
    ASSERT_NE(Probe(main).ListBox1()->currentItem(), nullptr);
    EXPECT_EQ(Probe(main).ListBox1()->currentItem()->text(), c.chosen);
    EXPECT_EQ(qApp->styleSheet(), StyleSheetText(c.chosen)) << c.stored.toStdString();
    FMain.reset();
  }
}

// With a start file the style is neither loaded nor applied, yet placement, user name, receive
// folder and grid colour are still read.
TEST_F(OptionsTest, WithAStartFileTheStyleStaysButPlacementUserFolderAndColourLoad) {
  MakeStyles();
  StoreOptions({{"Style", "Jet.Style"},
                {"Left", 5},
                {"Top", 6},
                {"Height", 500},
                {"Width", 700},
                {"UserNameDisp", "Ann"},
                {"DownLoadFldr", "/in/coming/"},
                {"GridColor", qint64(-65536)}});
  const QString clip = CopyFixture("clip_h264_aac.mp4", "start.mp4");
  TRecordingMain& main = Create({clip});
  EXPECT_EQ(Probe(main).STYLE_NAME(), "Air.Style");
  EXPECT_TRUE(Probe(main).ListBox1()->selectedItems().isEmpty());
  EXPECT_TRUE(qApp->styleSheet().isEmpty());
  EXPECT_EQ(QRect(Probe(main).WINLEFT(), Probe(main).WINTOP(), Probe(main).WINWIDTH(), Probe(main).WINHEIGHT()),
            QRect(5, 6, 700, 500));
  EXPECT_EQ(main.size(), QSize(700, 500));
  EXPECT_EQ(Probe(main).LOCAL_USER(), "Ann");
  EXPECT_EQ(Probe(main).Edit6()->text(), "Ann");
  EXPECT_EQ(Probe(main).SENDFILE_PAth(), "/in/coming/");
  EXPECT_EQ(Probe(main).Edit2()->text(), "/in/coming/");
  EXPECT_EQ(Probe(main).GRIDGRAD_COLOR(), 0xFFFF0000u);
  EXPECT_EQ(Probe(main).CMBGRIDCLR()->currentData().value<QColor>(), QColor(Qt::red));
  EXPECT_TRUE(Probe(main).StringGrid1()->styleSheet().contains("rgba(255, 0, 0, 255)"));
  SaveFavorite(main, "/m/a.mp3");
  // With no style applied, a newly added favourite row has no foreground colour of its own.
  EXPECT_FALSE(
      qvariant_cast<QColor>(Probe(main).StringGrid1()->model()->index(0, 1).data(Qt::ForegroundRole)).isValid());
}

TEST_F(OptionsTest, DoubleClickingWindows7ColoursEveryGridCellBlueViolet) {
  TRecordingMain& main = Show();
  SaveFavorite(main, "/m/a.mp3");
  SaveFavorite(main, "/m/b.mp3");
  // CURRENT_PATH still holds the last favourite, so this adds a History row and both grids have
  // rows to check.
  main.RecordHistory();
  Probe(main).TabControl1()->setCurrentWidget(Probe(main).TabItem5());
  Click(Probe(main).ListBox1(), "Windows7.Style", true);
  EXPECT_EQ(Probe(main).STYLE_NAME(), "Windows7.Style");
  EXPECT_EQ(qApp->styleSheet(), StyleSheetText("Windows7.Style"));
  // The expected colour for all six columns of every row in both grids, together with 30 px rows
  // and fixed column widths.
  const QColor blueViolet(0x8A, 0x2B, 0xE2);
  for (QTableView* grid : {Probe(main).StringGrid1(), Probe(main).StringGrid2()}) {
    const QAbstractItemModel* model = grid->model();
    ASSERT_GT(model->rowCount(), 0);
    for (int row = 0; row < model->rowCount(); ++row) {
      EXPECT_EQ(grid->rowHeight(row), 30);
      for (int column = 0; column < 6; ++column)
        EXPECT_EQ(qvariant_cast<QColor>(model->index(row, column).data(Qt::ForegroundRole)), blueViolet)
            << grid->objectName().toStdString() << " " << row << "," << column;
    }
    QList<int> widths;
    for (int column = 0; column < 6; ++column) widths << grid->columnWidth(column);
    EXPECT_EQ(widths, QList<int>({60, 160, 230, 360, 40, 150}));
  }
}

TEST_F(OptionsTest, ClickingAStyleWithoutItsFileKeepsTheLookYetSavesTheName) {
  TRecordingMain& main = Show();
  // Removing the file after start leaves its name in the list.
  ASSERT_TRUE(QFile::remove(Path("Styles/Vapor.Style")));
  Probe(main).TabControl1()->setCurrentWidget(Probe(main).TabItem5());
  Click(Probe(main).ListBox1(), "Jet.Style");
  EXPECT_EQ(qApp->styleSheet(), StyleSheetText("Jet.Style"));
  Click(Probe(main).ListBox1(), "Vapor.Style");
  // A style without a file leaves the current style sheet in place, yet its name becomes the
  // chosen one and raises no notice.
  EXPECT_EQ(qApp->styleSheet(), StyleSheetText("Jet.Style"));
  EXPECT_EQ(Probe(main).STYLE_NAME(), "Vapor.Style");
  // The Options tab is still current, so Save writes the Options record, chosen name included.
  main.SaveBtnClick();
  EXPECT_EQ(Stored("Style"), "Vapor.Style");
  EXPECT_TRUE(FDialogs.Notices.isEmpty()) << FDialogs.Notices.join('\n').toStdString();
}

TEST_F(OptionsTest, APickedColourFillsBothGridsAtOnceAndIsSavedSigned) {
  TRecordingMain& main = Show();
  SaveFavorite(main, "/m/a.mp3");
  Probe(main).CMBGRIDCLR()->setCurrentIndex(Probe(main).CMBGRIDCLR()->findText("red"));
  EXPECT_EQ(Probe(main).GRIDGRAD_COLOR(), 0xFFFF0000u);
  const QImage shot = Probe(main).StringGrid1()->grab().toImage();
  // A pixel 30 px in from the bottom-right corner shows the new fill at once.
  EXPECT_EQ(shot.pixelColor(shot.width() - 30, shot.height() - 30), QColor(Qt::red));
  EXPECT_TRUE(Probe(main).StringGrid2()->styleSheet().contains("rgba(255, 0, 0, 255)"));
  EXPECT_EQ(ReadTable("Options")->RecordCount(), 0);  // reaches the file with the next save
  main.close();
  // The pick is saved at close in signed form: 0xFFFF0000 − 2^32 = -65536.
  EXPECT_EQ(Stored("GridColor"), "-65536");
  FMain.reset();
  // At start the stored colour selects the combo entry named "red".
  EXPECT_EQ(Probe(Create()).CMBGRIDCLR()->currentText(), "red");
}

TEST_F(OptionsTest, SaveOnTheOptionsPageTakesUserAndFolderAndThePickerGivesAFolder) {
  TRecordingMain& main = Show();
  const QString defaultFolder = Probe(main).SENDFILE_PAth();
  // The folder picker answers in order: the first request is cancelled, the second returns a
  // folder.
  FDialogs.FolderAnswers = {std::nullopt, QString("/media/clips")};
  Probe(main).OptionsPage().Edit2DblClick();  // cancelled
  EXPECT_EQ(Probe(main).Edit2()->text(), defaultFolder);
  Probe(main).OptionsPage().Edit2DblClick();
  EXPECT_EQ(FDialogs.FolderRequests, QStringList({"Find Folder and Click Save.", "Find Folder and Click Save."}));
  // The picked folder gets a trailing separator.
  EXPECT_EQ(Probe(main).Edit2()->text(), "/media/clips/");
  Probe(main).Edit6()->setText("Ann");
  // Typed and picked values stay in the fields until Save is pressed on the Options tab.
  EXPECT_EQ(Probe(main).SENDFILE_PAth(), defaultFolder);  // not before Save
  EXPECT_TRUE(Probe(main).LOCAL_USER().isEmpty());

  Probe(main).TabControl1()->setCurrentWidget(Probe(main).TabItem5());
  main.SaveBtnClick();
  EXPECT_EQ(Probe(main).LOCAL_USER(), "Ann");
  EXPECT_EQ(Probe(main).SENDFILE_PAth(), "/media/clips/");
  EXPECT_EQ(Stored("UserNameDisp"), "Ann");
  EXPECT_EQ(Stored("DownLoadFldr"), "/media/clips/");
  EXPECT_EQ(Stored("Width"), "0");  // the placement loaded at start; the window's own is stored at close
  // Save on the Options tab adds no favourite.
  EXPECT_EQ(ReadTable("Favorites")->RecordCount(), 0);

  Probe(main).Edit2()->setText("/media/typed");  // typed without its separator
  main.SaveBtnClick();
  EXPECT_EQ(Stored("DownLoadFldr"), "/media/typed/");
  // The second save edits the same record rather than adding one.
  EXPECT_EQ(ReadTable("Options")->RecordCount(), 1);
}

// The sharing password starts at the default, masked; the box only switches the echo mode.
TEST_F(OptionsTest, TheSharingPasswordIsMaskedSavedOwnerOnlyAndReadBack) {
  TRecordingMain& main = Show();
  const QString file = Path("DataFiles/LanPassword");
  EXPECT_EQ(Probe(main).LanPasswordEdit()->text(), "7717");
  EXPECT_EQ(Probe(main).LanPasswordEdit()->echoMode(), QLineEdit::Password);
  Probe(main).ShowPasswordBox()->setChecked(true);
  EXPECT_EQ(Probe(main).LanPasswordEdit()->echoMode(), QLineEdit::Normal);
  Probe(main).ShowPasswordBox()->setChecked(false);
  EXPECT_EQ(Probe(main).LanPasswordEdit()->echoMode(), QLineEdit::Password);
  Probe(main).TabControl1()->setCurrentWidget(Probe(main).TabItem5());

  // Empty is refused and the old password stays.
  Probe(main).LanPasswordEdit()->clear();
  main.SaveBtnClick();
  EXPECT_EQ(Probe(main).Label1()->text(), "The sharing password cannot be empty");
  EXPECT_EQ(Probe(main).LanPasswordEdit()->text(), "7717");
  // The refused save writes no password file.
  EXPECT_FALSE(QFile::exists(file));

  // The non-ASCII character checks that the password round-trips through its UTF-8 bytes.
  const QString password = QString::fromUtf8("tulip 42 \xC3\xBC");
  Probe(main).LanPasswordEdit()->setText(password);
  main.SaveBtnClick();
  EXPECT_EQ(Probe(main).TethMangr1().Settings().Password, password);
  QFile stored(file);
  ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
  EXPECT_EQ(stored.readAll(), password.toUtf8());
  struct stat status {};
  ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &status), 0);
  // Masking with 0777 keeps only the permission bits, which must allow owner read and write and
  // nothing else.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  // The status text confirms the save without echoing the password.
  EXPECT_FALSE(Probe(main).Label1()->text().contains(password));

  FMain.reset();
  TRecordingMain& again = Show();
  EXPECT_EQ(Probe(again).LanPasswordEdit()->text(), password);
  EXPECT_EQ(Probe(again).TethMangr1().Settings().Password, password);
  // Back to the default: no file.
  Probe(again).TabControl1()->setCurrentWidget(Probe(again).TabItem5());
  Probe(again).LanPasswordEdit()->setText("7717");
  again.SaveBtnClick();
  // Saving the default again removes the file instead of storing the default.
  EXPECT_FALSE(QFile::exists(file));
}

// The default password, or a short one, is one anyone on the network may guess: the page
// says so under the field as it is typed.
TEST_F(OptionsTest, TheOptionsPageWarnsOfAPasswordAnyoneCanGuess) {
  TRecordingMain& main = Show();
  Probe(main).TabControl1()->setCurrentWidget(Probe(main).TabItem5());
  const struct {
    QString password;
    QString warning;  // how it starts; empty: none shown
  } cases[] = {
      {"7717", "Default password: anyone on the network can pair. Use a longer one, 8 characters or more."},
      {"tulip42", "Short password: anyone on the network can pair. Use a longer one"},
      {QString::fromUtf8("t\xC3\xBClip-4"), "Short password"},
      {"tulip-42", ""},
      {QString::fromUtf8("t\xC3\xBClip-42"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password.toStdString());
    // The warning follows the text as it is set; isVisible can be checked because the window is
    // shown and the Options tab is current.
    Probe(main).LanPasswordEdit()->setText(c.password);
    EXPECT_EQ(Probe(main).LanPasswordWarning()->isVisible(), !c.warning.isEmpty());
    if (!c.warning.isEmpty()) {
      EXPECT_TRUE(Probe(main).LanPasswordWarning()->text().startsWith(c.warning))
          << Probe(main).LanPasswordWarning()->text().toStdString();
    }
  }
  // As the program starts with the default.
  FMain.reset();
  // A fresh window starts with the default password, so the warning shows without any typing.
  TRecordingMain& again = Show();
  Probe(again).TabControl1()->setCurrentWidget(Probe(again).TabItem5());
  EXPECT_TRUE(Probe(again).LanPasswordWarning()->isVisible());
}

// Bytes that are not a usable password are ignored: the default stays in force and the status line
// says why.
TEST_F(OptionsTest, AGarbledPasswordFileKeepsTheDefaultAndSaysSo) {
  ASSERT_TRUE(QDir().mkpath(Path("DataFiles")));
  QFile garbled(Path("DataFiles/LanPassword"));
  ASSERT_TRUE(garbled.open(QIODevice::WriteOnly));
  garbled.write("\xff\xfe\x01");
  garbled.close();
  TRecordingMain& main = Show();
  EXPECT_EQ(Probe(main).LanPasswordEdit()->text(), "7717");
  EXPECT_EQ(Probe(main).TethMangr1().Settings().Password, "7717");
  EXPECT_TRUE(Probe(main).Label1()->text().startsWith("The sharing password file cannot be used"))
      << Probe(main).Label1()->text().toStdString();
}

}  // namespace
}  // namespace velloran::testing
