// TMain1: the Favorites and History lists. Each list is a table in its own file of
// the data folder, shown by a grid bound to it; every change reaches the file at once.
#include <QAbstractItemModel>
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTabWidget>
#include <QTableView>
#include <QVariant>

#include "appstrings.h"
#include "controls.h"
#include "dialogs.h"
#include "errorreport.h"
#include "mainmedia.h"
#include "table.h"
#include "tabledefs.h"
#include "tablemodel.h"

namespace velloran {

namespace {

constexpr int kDescriptionColumn = 2;

// The local date and time in the user's short-date and long-time formats.
QString DateAddedText() {
  const QDateTime now = QDateTime::currentDateTime();
  const QLocale locale;
  return locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
         locale.toString(now.time(), QLocale::LongFormat);
}

void SetInCellEditing(QTableView* grid, TTableModel* model, bool on) {
  model->SetEditableColumn(on ? kDescriptionColumn : -1);
  grid->setEditTriggers(on ? QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed |
                                 QAbstractItemView::AnyKeyPressed
                           : QAbstractItemView::NoEditTriggers);
}

}  // namespace

void TMain1::OpenListTable(std::unique_ptr<TTable>& table, std::unique_ptr<TTableModel>& model, QTableView* grid,
                           const QString& fileName, const QString& tableName) {
  table = std::make_unique<TTable>(ROOTPATH + FILE_DELIM + fileName, tableName, ListFields());
  const QString note = table->Open();
  model = std::make_unique<TTableModel>(*table);
  LinkGrid(grid, model.get());
  // A click on a column's header sorts by it (ascending; the date by order of adding).
  grid->horizontalHeader()->setSectionsClickable(true);
  grid->horizontalHeader()->setSortIndicatorShown(true);
  TTable* sorted = table.get();
  connect(grid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this, grid, sorted](int section) {
    RunGuarded([&] { SortGridByColumn(grid, *sorted, section); });
  });
  if (!note.isEmpty()) FDialogs.Notice(note);
}

void TMain1::OpenFavorites() {
  OpenListTable(ClientDataSet1, FavoritesModel, StringGrid1, QStringLiteral("Favorites.cds"),
                QStringLiteral("Favorites"));
  ClientDataSet1->SetIndexFieldName(QStringLiteral("Path"));
  ClientDataSet1->First();
}

void TMain1::OpenHistory() {
  OpenListTable(ClientDataSet2, HistoryModel, StringGrid2, QStringLiteral("History.cds"), QStringLiteral("History"));
  ClientDataSet2->First();
}

void TMain1::AppendCurrentPath(TTable& table) {
  const QString name = NamePart(CURRENT_PATH, FILE_DELIM);
  table.Append({{QStringLiteral("Name"), name},
                {QStringLiteral("Description"), name + QStringLiteral(" Description")},
                {QStringLiteral("Path"), CURRENT_PATH},
                {QStringLiteral("Type"), TypePart(CURRENT_PATH)},
                {QStringLiteral("DateAdded"), DateAddedText()}});
}

// No duplicate test: every start of a media adds a row.
void TMain1::RecordHistory() { AppendCurrentPath(*ClientDataSet2); }

void TMain1::SetGridColumnWidths() {
  for (QTableView* grid : {StringGrid1, StringGrid2}) SetFieldColumnWidths(grid);
}

void TMain1::SaveBtnClick() {
  QWidget* page = TabControl1->currentWidget();
  if (page == TabItem5) {
    SaveOptionsPage();
    return;
  }
  if (page != TabItem1 && page != TabItem2) return;
  // The exact path, case and all, is saved once.
  if (ClientDataSet1->Locate(QStringLiteral("Path"), CURRENT_PATH)) return;
  AppendCurrentPath(*ClientDataSet1);
}

void TMain1::StringGrid1Click() {
  const QModelIndex clicked = StringGrid1->currentIndex();
  const bool description = clicked.isValid() && clicked.column() == kDescriptionColumn;
  SetInCellEditing(StringGrid1, FavoritesModel.get(), description);
}

void TMain1::PlayListRow(TTable& table, bool favorites) {
  if (table.RecNo() < 0) return;
  CURRENT_PATH = table.FieldByName(QStringLiteral("Path")).toString().trimmed();
  CloseCurrentSource();
  OpenMedia(CURRENT_PATH);
  try {
    Velloran1.Play();
    if (!favorites) SetPositionMax(Velloran1.Duration());
  } catch (...) {
    return;  // a failed Play ends the handler quietly
  }
  if (favorites) SetPositionMax(Velloran1.Duration());
  Edit1->setText(CURRENT_PATH);
  Edit1->show();
  TrackBar1->show();
  TrackBar2->show();
  if (favorites) Label1->setText(CURRENT_PATH);
  ShowPlayingCaption();
}

void TMain1::StringGrid1DblClick() {
  SetInCellEditing(StringGrid1, FavoritesModel.get(), false);
  PlayListRow(*ClientDataSet1, true);
}

void TMain1::StringGrid2DblClick() { PlayListRow(*ClientDataSet2, false); }

// The Delete key removes the selected row at once, without a question.
void TMain1::StringGrid1KeyDown(int key) {
  if (key == Qt::Key_Delete && ClientDataSet1->RecordCount() > 0) ClientDataSet1->Delete();
}

void TMain1::StringGrid2KeyDown(int key) {
  if (key == Qt::Key_Delete && ClientDataSet2->RecordCount() > 0) ClientDataSet2->Delete();
}

// On History this keeps in-cell editing off; on Favorites it opens the current row's
// description for editing.
void TMain1::mnuEditDescClick() {
  QWidget* page = TabControl1->currentWidget();
  if (page == TabItem3) SetInCellEditing(StringGrid2, HistoryModel.get(), false);
  if (page != TabItem2 || ClientDataSet1->RecNo() < 0) return;
  SetInCellEditing(StringGrid1, FavoritesModel.get(), true);
  const QModelIndex cell = FavoritesModel->index(ClientDataSet1->RecNo(), kDescriptionColumn);
  StringGrid1->setCurrentIndex(cell);
  StringGrid1->edit(cell);
}

TTable* TMain1::PageTable() const {
  QWidget* page = TabControl1->currentWidget();
  if (page == TabItem2) return ClientDataSet1.get();
  if (page == TabItem3) return ClientDataSet2.get();
  return nullptr;
}

// The row asked about is found again by its ID: while the question is open, rows may be
// added (the queue moving on) and another one made current.
void TMain1::MnuDeleteClick() {
  TTable* table = PageTable();
  const QString name = table != nullptr ? table->FieldByName(QStringLiteral("Name")).toString() : QString();
  const QString key = table != nullptr ? table->Fields().front().Name : QString();
  const QVariant id = table != nullptr ? table->FieldByName(key) : QVariant();
  if (!FDialogs.AskYesNo(QStringLiteral("Do You want to Delete: ") + name + QStringLiteral("from the list ?"))) return;
  if (table != nullptr && !id.isNull() && table->Locate(key, id)) table->Delete();
}

void TMain1::mnuDelAllClick() {
  TTable* table = PageTable();
  QString list;
  if (table == ClientDataSet1.get()) list = QStringLiteral("Favorites");
  if (table == ClientDataSet2.get()) list = QStringLiteral("History");
  if (!FDialogs.AskYesNo(QStringLiteral("Do You want to Delete all ") + list + QStringLiteral(" from the list ?")))
    return;
  if (table != nullptr) table->DeleteAll();
}

void TMain1::SortGridByColumn(QTableView* grid, TTable& table, int column) {
  if (column < 0 || column >= static_cast<int>(table.Fields().size())) return;
  QString field = table.Fields()[static_cast<size_t>(column)].Name;
  if (field == QLatin1String("DateAdded")) field = QStringLiteral("ID");
  table.SetIndexFieldName(field);
  grid->horizontalHeader()->setSortIndicator(column, Qt::AscendingOrder);
  SetGridColumnWidths();
}

void TMain1::MenuItem2Click() {
  if (TTable* table = PageTable()) table->SetIndexFieldName(QStringLiteral("Name"));
  SetGridColumnWidths();
}

// By order of adding, not by the DateAdded text.
void TMain1::MenuItem3Click() {
  if (TTable* table = PageTable()) table->SetIndexFieldName(QStringLiteral("ID"));
  SetGridColumnWidths();
}

}  // namespace velloran
