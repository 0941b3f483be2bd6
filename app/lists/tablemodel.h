#pragma once
// TTableModel: a TTable shown in a grid. It mirrors the table's records after every
// change, keeps a text colour per grid cell, and writes edits of its one editable
// column back to the table at once. LinkGrid ties a grid's current row to the
// table's current record. UI thread only.
#include <QAbstractTableModel>
#include <QColor>
#include <map>
#include <utility>
#include <vector>

class QTableView;

namespace velloran {

class TTable;

class TTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // Takes over table.OnChange; the table must outlive the model.
  explicit TTableModel(TTable& table, QObject* parent = nullptr);
  ~TTableModel() override;

  TTable& Table() { return FTable; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

  // The column whose cells can be edited in place; -1 for none.
  void SetEditableColumn(int column) { FEditableColumn = column; }
  int EditableColumn() const { return FEditableColumn; }

  // Sets the text colour of every cell present now; rows added later keep the
  // grid's own colour.
  void SetCellTextColor(const QColor& colour);
  // The cell's own text colour; invalid when it has none.
  QColor CellTextColor(int row, int column) const;

 signals:
  // The table's current record is another one, or the records were re-read.
  void CurrentChanged();

 private:
  void Mirror();

  TTable& FTable;
  std::vector<std::vector<QVariant>> FRows;
  std::map<std::pair<int, int>, QColor> FCellColours;
  int FEditableColumn = -1;
};

// Shows model in grid and keeps the grid's selected row and the table's current
// record the same, whichever side moves.
void LinkGrid(QTableView* grid, TTableModel* model);

// Sets each column of a grid showing a TTableModel to its field's GridWidth; a
// field without one leaves its column as it is.
void SetFieldColumnWidths(QTableView* grid);

}  // namespace velloran
