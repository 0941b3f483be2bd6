/*
 * Shows a TTable in Qt's model and view classes from a copy of its rows. The model takes over the
 * table's OnChange and OnMove, so every re-read runs Mirror, and each re-read or move emits
 * CurrentChanged; cell edits go back through TTable::Edit. LinkGrid ties a grid's selection to the
 * table's current record in both directions, and SetFieldColumnWidths applies the fields' grid
 * widths.
 */
#include "tablemodel.h"

#include <QItemSelectionModel>
#include <QTableView>

#include "errorreport.h"
#include "table.h"

namespace velloran {

TTableModel::TTableModel(TTable& table, QObject* parent) : QAbstractTableModel(parent), FTable(table) {
  // These replace any handlers set before, so one table serves one model at a time; the destructor
  // clears them so the table never calls a deleted model.
  FTable.OnChange = [this] { Mirror(); };
  FTable.OnMove = [this] { emit CurrentChanged(); };
  Mirror();
}

TTableModel::~TTableModel() {
  FTable.OnChange = nullptr;
  FTable.OnMove = nullptr;
}

// The same records in the same order only change values in place, so that an
// editor that is writing its cell is not torn down; anything else resets.
void TTableModel::Mirror() {
  std::vector<std::vector<QVariant>> rows;
  const int columns = static_cast<int>(FTable.Fields().size());
  for (int row = 0; row < FTable.RecordCount(); ++row) {
    std::vector<QVariant> values;
    for (int column = 0; column < columns; ++column) values.push_back(FTable.Value(row, column));
    rows.push_back(std::move(values));
  }
  // Records match by ID, position by position: IDs 3, 5, 8 before and after an edit update in
  // place, while 3, 8 after a delete resets. Two empty lists also reset, since they have no cell
  // range for dataChanged.
  bool sameRecords = rows.size() == FRows.size() && !rows.empty();
  for (size_t i = 0; sameRecords && i < rows.size(); ++i) sameRecords = rows[i][0] == FRows[i][0];
  if (sameRecords) {
    FRows = std::move(rows);
    emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::DisplayRole, Qt::EditRole});
  } else {
    beginResetModel();
    FRows = std::move(rows);
    endResetModel();
  }
  // Sent after every mirror, so a linked grid selects the current record again.
  emit CurrentChanged();
}

int TTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FTable.Fields().size());
}

QVariant TTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
  if (role == Qt::DisplayRole || role == Qt::EditRole)
    return FRows[static_cast<size_t>(index.row())][static_cast<size_t>(index.column())];
  if (role == Qt::ForegroundRole) {
    // Only cells given a colour by SetCellTextColor return one; the rest keep the view's own.
    const QColor colour = CellTextColor(index.row(), index.column());
    if (colour.isValid()) return colour;
  }
  return {};
}

QVariant TTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount()) return {};
  return FTable.Fields()[static_cast<size_t>(section)].Name;
}

Qt::ItemFlags TTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags result = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
  if (index.column() == FEditableColumn) result |= Qt::ItemIsEditable;
  return result;
}

bool TTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
  // An unchanged value counts as written without touching the file.
  if (data(index) == value) return true;
  bool written = false;
  RunGuarded([&] {
    // Edit acts on the current record, so the edited row is made current first; the table's
    // re-read then reaches Mirror, which updates in place while the IDs keep their order.
    FTable.SetRecNo(index.row());
    FTable.Edit({{FTable.Fields()[static_cast<size_t>(index.column())].Name, value}});
    // Set only after Edit returns, so a write that does not finish reports false.
    written = true;
  });
  return written;
}

void TTableModel::SetCellTextColor(const QColor& colour) {
  for (int row = 0; row < rowCount(); ++row)
    for (int column = 0; column < columnCount(); ++column) FCellColours[{row, column}] = colour;
  if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::ForegroundRole});
}

QColor TTableModel::CellTextColor(int row, int column) const {
  const auto found = FCellColours.find({row, column});
  return found == FCellColours.end() ? QColor() : found->second;
}

void LinkGrid(QTableView* grid, TTableModel* model) {
  grid->setModel(model);
  TTable& table = model->Table();
  auto selectCurrent = [grid, &table] {
    const QModelIndex current = grid->currentIndex();
    // Skips when the grid already shows the current record as current and selected, so the
    // selection change does not bounce back.
    if (table.RecNo() < 0 ||
        (current.isValid() && current.row() == table.RecNo() && grid->selectionModel()->isRowSelected(current.row())))
      return;
    grid->selectRow(table.RecNo());
  };
  QObject::connect(model, &TTableModel::CurrentChanged, grid, selectCurrent);
  // The model is the context: the link ends with it, before its table goes.
  QObject::connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, model,
                   [&table](const QModelIndex& current) {
                     // Moving the grid's current row moves the table's record; SetRecNo's OnMove
                     // then emits CurrentChanged, which finds the row already selected.
                     if (current.isValid()) table.SetRecNo(current.row());
                   });
  // Selects the current record at once, before any change arrives.
  selectCurrent();
}

void SetFieldColumnWidths(QTableView* grid) {
  auto* model = qobject_cast<TTableModel*>(grid->model());
  // A grid whose model is not a TTableModel is left alone.
  if (model == nullptr) return;
  const std::vector<TFieldDef>& fields = model->Table().Fields();
  for (size_t column = 0; column < fields.size(); ++column)
    if (fields[column].GridWidth > 0) grid->setColumnWidth(static_cast<int>(column), fields[column].GridWidth);
}

}  // namespace velloran
