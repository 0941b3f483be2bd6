#pragma once
// TTable: one table of records in its own SQLite database file. Every change is
// committed at once in its own transaction, so a killed program loses nothing.
// The records are read into memory in the table's order after every change; the
// tables are small. Each file keeps its schema version (SQLite's user_version):
// an older file gets the columns it lacks when it is opened. UI thread only.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

class QSqlDatabase;

namespace velloran {

enum class TFieldType { AutoInc, String, Integer, LargeInt, DateTime };

struct TFieldDef {
  QString Name;
  TFieldType Type = TFieldType::String;
  int Width = 0;           // strings: the declared width
  bool CutToWidth = true;  // strings: longer values are cut to Width when stored
  QVariant Default{};      // the value of rows written before the column existed; null for none
  int GridWidth = 0;       // the column's width in a grid, in pixels; 0 leaves the grid's own
  int Since = 1;           // the schema version that brought the column
};

// The schema version of a table of these fields: the highest Since.
int SchemaVersion(const std::vector<TFieldDef>& fields);

// Field name and value pairs for a write.
using TFieldValues = std::vector<std::pair<QString, QVariant>>;

// A table that cannot be opened, read or written.
class ETableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TTable {
 public:
  // fields: the first is the auto-increment ID. Field and table names are the
  // program's own constants; values always travel as bound parameters.
  TTable(QString fileName, QString tableName, std::vector<TFieldDef> fields);
  ~TTable();
  TTable(const TTable&) = delete;
  TTable& operator=(const TTable&) = delete;

  // Opens the file, creating it with the fields when it is missing. A file of an
  // older version gets the columns it lacks, with their defaults, and keeps its rows;
  // columns the fields do not name are kept and not read. A file that is not a
  // database of this table (or lacks a column its version had) is kept beside under
  // a new name and a new empty table takes its place; the returned text says so
  // (empty otherwise). Throws ETableError when the database cannot be opened or
  // created.
  QString Open();
  void Close();
  bool Active() const { return FConnection.size() > 0; }

  const QString& FileName() const { return FFileName; }
  const std::vector<TFieldDef>& Fields() const { return FFields; }
  int FieldIndex(const QString& name) const;  // -1 when unknown

  // Order of the records: by the named field, then by ID. Re-reads the records.
  void SetIndexFieldName(const QString& field);
  const QString& IndexFieldName() const { return FOrder; }

  int RecordCount() const { return static_cast<int>(FRows.size()); }
  // The current record: 0-based in the table's order, -1 when the table is empty.
  int RecNo() const { return FRecNo; }
  void SetRecNo(int row);
  void First() { SetRecNo(0); }
  QVariant Value(int row, int field) const;
  // A field of the current record; null when there is none.
  QVariant FieldByName(const QString& name) const;

  // Adds a record and makes it current; returns its ID.
  int64_t Append(const TFieldValues& values);
  // Writes values into the current record.
  void Edit(const TFieldValues& values);
  // Deletes the current record; the one after it (or the new last) becomes current.
  void Delete();
  void DeleteAll();
  // Makes the first record whose field equals value exactly current; false when none.
  bool Locate(const QString& field, const QVariant& value);

  // Runs after the records were re-read (every change, order, open and close).
  std::function<void()> OnChange;
  // Runs when another record became current without a re-read.
  std::function<void()> OnMove;

 private:
  void OpenDatabase();
  void Upgrade();
  QStringList StoredColumns();
  int StoredVersion();
  bool HoldsAnyTable();
  QString CreateStatement() const;
  QString AddColumnStatement(const TFieldDef& field) const;
  QString DefaultClause(const TFieldDef& field) const;
  void WriteSchema(const QStringList& statements);
  QString SetAside();
  QVariant StoredValue(const TFieldDef& field, const QVariant& value) const;
  const TFieldDef& Field(const QString& name) const;
  void Write(const QString& sql, const std::vector<QVariant>& bound);
  // Re-reads the records; the record with currentId stays current, otherwise the
  // row fallbackRow (clamped).
  void Reload(int64_t currentId, int fallbackRow);
  int64_t CurrentId() const;
  QSqlDatabase Database() const;
  void CloseConnection();

  QString FFileName;
  QString FTableName;
  std::vector<TFieldDef> FFields;
  QString FOrder;
  QString FConnection;  // empty while closed
  std::vector<std::vector<QVariant>> FRows;
  int FRecNo = -1;
};

}  // namespace velloran
