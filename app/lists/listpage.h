#pragma once
// The "Favorites" and "History" pages: each a grid bound to a list table in its own file of
// the data folder; every change reaches the file at once. A double-click plays the row.
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QTableView;

namespace velloran {

class IDialogs;
class TTable;
class TTableModel;

class TListPage : public QWidget {
 public:
  TListPage(IDialogs& dialogs, const char* gridName);
  ~TListPage() override;

  // Plays a row's path.
  std::function<void(const QString& path)> PlayRow;
  // A column's header was clicked and the rows were ordered again.
  std::function<void()> Sorted;

  // Opens the list table in file and binds the grid to it; a damaged file is reported.
  void Open(const QString& file, const QString& tableName);
  // Adds path with its name, description, type and date.
  void Append(const QString& path, const QString& delimiter);
  // The Delete key removes the selected row at once, without a question.
  void DeleteKey(int key);
  // Plays the current record's Path.
  void PlayCurrentRow();
  // Description cells edited in place or not.
  void SetInCellEditing(bool on);

  QTableView* Grid() const { return FGrid; }
  TTable* Table() const { return FTable.get(); }
  TTableModel* Model() const { return FModel.get(); }
  // For the window's probe: the table's owner.
  std::unique_ptr<TTable>& TableHandle() { return FTable; }

 private:
  void SortByColumn(int column);

  IDialogs& FDialogs;
  QTableView* FGrid = nullptr;
  std::unique_ptr<TTable> FTable;
  std::unique_ptr<TTableModel> FModel;
};

// "Favorites  ": a click on a description cell edits it in place.
class TFavoritesPage : public TListPage {
 public:
  explicit TFavoritesPage(IDialogs& dialogs);

  void StringGrid1Click();
  void StringGrid1DblClick();
  void StringGrid1KeyDown(int key) { DeleteKey(key); }
  // Opens the current row's description for editing.
  void EditDescription();
};

// "History  ": every start of a media adds a row.
class THistoryPage : public TListPage {
 public:
  explicit THistoryPage(IDialogs& dialogs);

  void StringGrid2DblClick() { PlayCurrentRow(); }
  void StringGrid2KeyDown(int key) { DeleteKey(key); }
};

}  // namespace velloran
