// TMain1: options and styles. The settings live in the first record of the Options
// table; the style files themselves are in styles.cpp.
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTableView>

#include "controls.h"
#include "dialogs.h"
#include "listpage.h"
#include "mainmedia.h"
#include "optionspage.h"
#include "styles.h"
#include "table.h"
#include "tabledefs.h"
#include "tablemodel.h"

namespace velloran {

namespace {

constexpr int kMinimumWidth = 600;
constexpr int kNarrowWidth = 650;
constexpr int kFontColorColumnWidth = 100;
constexpr int kFontColorRowHeight = 30;
const QString kDefaultStyle = QStringLiteral("Air.Style");

// A stored style names a file of the style folder, never a path.
bool IsStyleFileName(const QString& name) {
  return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
         name != QLatin1String("..");
}

}  // namespace

// Each call replaces any earlier table object. A non-empty note from Open is shown as a notice.
void TMain1::OpenOptionsTable() {
  ClientDataSet3 = std::make_unique<TTable>(ROOTPATH + FILE_DELIM + QStringLiteral("Options.cds"),
                                            QStringLiteral("Options"), OptionsFields());
  const QString note = ClientDataSet3->Open();
  if (!note.isEmpty()) FDialogs.Notice(note);
}

void TMain1::LoadOptions() {
  // The file's presence is checked before the table is opened. With no file there are no stored
  // options, so the table is closed and the window keeps its defaults.
  const bool existed = QFileInfo::exists(ROOTPATH + FILE_DELIM + QStringLiteral("Options.cds"));
  OpenOptionsTable();
  TTable& table = *ClientDataSet3;
  if (!existed) {
    table.Close();
    return;
  }
  table.SetIndexFieldName(QStringLiteral("ID"));
  if (table.RecordCount() == 0) return;
  table.First();
  auto field = [&table](const char* name) { return table.FieldByName(QLatin1String(name)); };
  // The stored style is restored only when no file was given at start. Otherwise a name that is
  // not a plain file name, or that has no file in STYLE_PATH, falls back to Air.Style.
  if (PARM_FILE.isEmpty()) {
    const QString style = field("Style").toString();
    STYLE_NAME = IsStyleFileName(style) && QFileInfo::exists(STYLE_PATH + style) ? style : kDefaultStyle;
    const QList<QListWidgetItem*> rows =
        OptionsPage->ListBox1()->findItems(STYLE_NAME, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (!rows.isEmpty()) OptionsPage->ListBox1()->setCurrentItem(rows.first());
  }
  // A null field keeps the value already held, so a record saved with gaps does not zero the
  // window's place.
  if (!field("Left").isNull()) WINLEFT = field("Left").toInt();
  if (!field("Top").isNull()) WINTOP = field("Top").toInt();
  if (!field("Height").isNull()) WINHEIGHT = field("Height").toInt();
  if (!field("Width").isNull()) WINWIDTH = field("Width").toInt();
  if (!field("UserNameDisp").isNull()) LOCAL_USER = field("UserNameDisp").toString();
  if (!field("DownLoadFldr").isNull()) SENDFILE_PAth = field("DownLoadFldr").toString();
  if (!field("GridColor").isNull()) GRIDGRAD_COLOR = static_cast<uint32_t>(field("GridColor").toLongLong());

  move(WINLEFT, WINTOP);
  // A height never stored keeps the window's own.
  resize(WINWIDTH < kMinimumWidth ? kNarrowWidth : WINWIDTH, WINHEIGHT > 0 ? WINHEIGHT : height());
  SetGridFill(GRIDGRAD_COLOR);
  OptionsPage->SetColourBoxColor(GRIDGRAD_COLOR);
  OptionsPage->Edit6()->setText(LOCAL_USER);
  OptionsPage->Edit2()->setText(SENDFILE_PAth);
  // Setting the colour box counts as a pick even when the colour stays.
  OptionsPage->CMBGRIDCLRChange();
  table.Close();
}

void TMain1::SaveOptions() {
  // LoadOptions leaves the table closed, so saving reopens it first.
  if (!ClientDataSet3 || !ClientDataSet3->Active()) OpenOptionsTable();
  TTable& table = *ClientDataSet3;
  table.SetIndexFieldName(QStringLiteral("ID"));
  const TFieldValues values = {
      {QStringLiteral("Style"), STYLE_NAME},
      {QStringLiteral("Left"), WINLEFT},
      {QStringLiteral("Top"), WINTOP},
      {QStringLiteral("Height"), WINHEIGHT},
      {QStringLiteral("Width"), WINWIDTH},
      {QStringLiteral("UserNameDisp"), LOCAL_USER},
      {QStringLiteral("DownLoadFldr"), SENDFILE_PAth},
      // The ARGB value as a signed number: opaque lime is -16711936.
      {QStringLiteral("GridColor"), static_cast<qlonglong>(static_cast<int32_t>(GRIDGRAD_COLOR))},
      {QStringLiteral("LastUpdate"), QDateTime::currentDateTime()}};
  // The first save appends a record, and later saves edit the first record, so there is one
  // options record.
  if (table.RecordCount() == 0) {
    table.Append(values);
    return;
  }
  table.First();
  table.Edit(values);
}

// The placement saved here is the one loaded at start; the window's own is stored at close.
void TMain1::SaveOptionsPage() {
  LOCAL_USER = OptionsPage->Edit6()->text();
  // A folder typed without its trailing separator still names the folder.
  SENDFILE_PAth = WithTrailingSeparator(OptionsPage->Edit2()->text());
  OptionsPage->Edit2()->setText(SENDFILE_PAth);
  TetheringAppProfile1.SetReceiveFolder(SENDFILE_PAth);
  SaveLanPassword();
  // The options are written whatever SaveLanPassword returns.
  SaveOptions();
}

void TMain1::ApplyGridFontColors() {
  const QList<QListWidgetItem*> selected = OptionsPage->ListBox1()->selectedItems();
  if (selected.isEmpty()) return;
  // The text colour is the one of the style at the selected row's index in the style list.
  const QColor colour = QColor::fromRgba(StyleGridTextColor(OptionsPage->ListBox1()->row(selected.first())));
  for (QTableView* grid : {Favorites->Grid(), History->Grid()}) {
    auto* model = qobject_cast<TTableModel*>(grid->model());
    // A grid whose model is not a TTableModel is left untouched.
    if (model == nullptr) continue;
    model->SetCellTextColor(colour);
    // These fixed widths are overwritten by the SetGridColumnWidths call that follows wherever
    // this runs from RestyleGrids or SetGridColour.
    for (int column = 0; column < model->columnCount(); ++column) grid->setColumnWidth(column, kFontColorColumnWidth);
    for (int row = 0; row < model->rowCount(); ++row) grid->setRowHeight(row, kFontColorRowHeight);
  }
}

void TMain1::ApplyStyleGuarded(const QString& name) {
  try {
    // The exists check and the catch together mean that a missing or failing style only leaves the
    // current look in place.
    if (QFileInfo::exists(STYLE_PATH + name)) ApplyStyleFile(STYLE_PATH + name);
  } catch (...) {
    // A style that cannot be applied leaves the look as it is.
  }
}

void TMain1::ConnectOptionsPage() {
  OptionsPage->ApplyStyle = [this](const QString& style) {
    ApplyStyleGuarded(style);
    // STYLE_NAME is set even when the file is missing, so SaveOptions stores the name and the next
    // LoadOptions falls back to Air.Style.
    STYLE_NAME = style;
  };
  OptionsPage->RestyleGrids = [this] {
    ApplyGridFontColors();
    SetGridColumnWidths();
  };
  OptionsPage->GridColourPicked = [this](uint32_t argb) { SetGridColour(argb); };
}

void TMain1::SetGridColour(uint32_t argb) {
  // The colour is kept first, so SaveOptions stores it. The viewports are then repainted after the
  // text colour, widths and fill change.
  GRIDGRAD_COLOR = argb;
  ApplyGridFontColors();
  SetGridColumnWidths();
  SetGridFill(GRIDGRAD_COLOR);
  Favorites->Grid()->viewport()->update();
  History->Grid()->viewport()->update();
}

void TMain1::SetGridFill(uint32_t argb) {
  const QColor colour = QColor::fromRgba(argb);
  // Opaque lime, 0xFF00FF00, gives "rgba(0, 255, 0, 255)".
  const QString sheet = QStringLiteral("QTableView { background-color: rgba(%1, %2, %3, %4); }")
                            .arg(colour.red())
                            .arg(colour.green())
                            .arg(colour.blue())
                            .arg(colour.alpha());
  for (QTableView* grid : {Favorites->Grid(), History->Grid()}) grid->setStyleSheet(sheet);
}

}  // namespace velloran
