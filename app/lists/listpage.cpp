/*
 * Builds the Favorites and History pages. Each page owns a grid, the list table read from its file
 * and the model that binds the two, so Open must run before any method that touches the table or
 * model. Append fills a new row from a path. A header click sorts through SortByColumn and then
 * calls Sorted. A double-click reads the current row's Path and hands it to PlayRow, which does
 * nothing while unset. Only the favorites page makes its description column editable in place, and
 * only while a click or EditDescription turns editing on.
 */
#include "listpage.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QHeaderView>
#include <QLocale>
#include <QTableView>
#include <QVariant>

#include "appstrings.h"
#include "controls.h"
#include "dialogs.h"
#include "errorreport.h"
#include "table.h"
#include "tabledefs.h"
#include "tablemodel.h"

namespace velloran {

namespace {

// The one column that SetInCellEditing can make editable and that EditDescription opens.
constexpr int kDescriptionColumn = 2;

// The local date and time in the user's short-date and long-time formats.
QString DateAddedText() {
  const QDateTime now = QDateTime::currentDateTime();
  const QLocale locale;
  return locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
         locale.toString(now.time(), QLocale::LongFormat);
}

}  // namespace

TListPage::TListPage(IDialogs& dialogs, const char* gridName) : FDialogs(dialogs) {
  FGrid = new QTableView(this);
  FGrid->setObjectName(QLatin1String(gridName));
  FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  // Editing starts off; SetInCellEditing turns it on for the description column alone.
  FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FGrid->verticalHeader()->hide();
  FGrid->setContextMenuPolicy(Qt::CustomContextMenu);
  // Fills its page: every row, the scroll bars and the last column stay reachable.
  OnResize(this, [this] { FGrid->setGeometry(0, 0, width(), height()); });
}

TListPage::~TListPage() = default;

void TListPage::Open(const QString& file, const QString& tableName) {
  FTable = std::make_unique<TTable>(file, tableName, ListFields());
  const QString note = FTable->Open();
  FModel = std::make_unique<TTableModel>(*FTable);
  LinkGrid(FGrid, FModel.get());
  // A click on a column's header sorts by it (ascending; the date by order of adding).
  FGrid->horizontalHeader()->setSectionsClickable(true);
  FGrid->horizontalHeader()->setSortIndicatorShown(true);
  connect(FGrid->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int section) { RunGuarded([&] { SortByColumn(section); }); });
  // A non-empty note from Open is shown only after the grid is bound, so the page is usable behind
  // the notice.
  if (!note.isEmpty()) FDialogs.Notice(note);
}

void TListPage::Append(const QString& path, const QString& delimiter) {
  const QString name = NamePart(path, delimiter);
  FTable->Append({{QStringLiteral("Name"), name},
                  {QStringLiteral("Description"), name + QStringLiteral(" Description")},
                  {QStringLiteral("Path"), path},
                  {QStringLiteral("Type"), TypePart(path)},
                  {QStringLiteral("DateAdded"), DateAddedText()}});
}

void TListPage::DeleteKey(int key) {
  if (key == Qt::Key_Delete && FTable->RecordCount() > 0) FTable->Delete();
}

void TListPage::PlayCurrentRow() {
  // A negative RecNo leaves no current record and nothing is played; the path is trimmed so stray
  // spaces stored in the cell never reach PlayRow.
  if (FTable->RecNo() < 0) return;
  const QString path = FTable->FieldByName(QStringLiteral("Path")).toString().trimmed();
  if (PlayRow) PlayRow(path);
}

void TListPage::SetInCellEditing(bool on) {
  // -1 leaves no column editable; the triggers let a click on the selected cell, the edit key or
  // any typed key start an edit.
  FModel->SetEditableColumn(on ? kDescriptionColumn : -1);
  FGrid->setEditTriggers(on ? QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed |
                                  QAbstractItemView::AnyKeyPressed
                            : QAbstractItemView::NoEditTriggers);
}

void TListPage::SortByColumn(int column) {
  if (column < 0 || column >= static_cast<int>(FTable->Fields().size())) return;
  QString field = FTable->Fields()[static_cast<size_t>(column)].Name;
  // DateAdded holds locale-formatted text that would not sort in time order, so the ID field,
  // which follows the order of adding, is used instead.
  if (field == QLatin1String("DateAdded")) field = QStringLiteral("ID");
  FTable->SetIndexFieldName(field);
  FGrid->horizontalHeader()->setSortIndicator(column, Qt::AscendingOrder);
  if (Sorted) Sorted();
}

TFavoritesPage::TFavoritesPage(IDialogs& dialogs) : TListPage(dialogs, "StringGrid1") {
  connect(Grid(), &QAbstractItemView::clicked, this, Guarded(this, &TFavoritesPage::StringGrid1Click));
  connect(Grid(), &QAbstractItemView::doubleClicked, this, Guarded(this, &TFavoritesPage::StringGrid1DblClick));
  OnKeyDown(Grid(), [this](int key) { StringGrid1KeyDown(key); });
}

void TFavoritesPage::StringGrid1Click() {
  const QModelIndex clicked = Grid()->currentIndex();
  // A click anywhere but the description column turns editing off again.
  SetInCellEditing(clicked.isValid() && clicked.column() == kDescriptionColumn);
}

void TFavoritesPage::StringGrid1DblClick() {
  SetInCellEditing(false);
  PlayCurrentRow();
}

void TFavoritesPage::EditDescription() {
  if (Table()->RecNo() < 0) return;
  SetInCellEditing(true);
  // RecNo doubles as the model row, so the cell opened is the current record's description.
  const QModelIndex cell = Model()->index(Table()->RecNo(), kDescriptionColumn);
  Grid()->setCurrentIndex(cell);
  Grid()->edit(cell);
}

THistoryPage::THistoryPage(IDialogs& dialogs) : TListPage(dialogs, "StringGrid2") {
  // History connects no click handler, so its grid never enters in-cell editing.
  connect(Grid(), &QAbstractItemView::doubleClicked, this, Guarded(this, &THistoryPage::StringGrid2DblClick));
  OnKeyDown(Grid(), [this](int key) { StringGrid2KeyDown(key); });
}

}  // namespace velloran
