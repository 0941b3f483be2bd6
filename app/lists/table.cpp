/*
 * Keeps one table of records in an SQLite file through Qt SQL, with a copy of all its rows in
 * memory. Open runs OpenDatabase, which checks the file, brings its schema up to date in Upgrade
 * and then switches it to WAL. A file found damaged is moved aside, and OpenDatabase runs once
 * more on the now missing name. Each change is one statement in Write's own transaction, followed
 * by Reload, which reads every row again in the chosen order and finds the current record by its
 * ID. FConnection names the Qt connection that every query uses, so Write throws until Open has
 * succeeded.
 */
#include "table.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <algorithm>

namespace velloran {

namespace {

const QString kDriver = QStringLiteral("QSQLITE");
// SQLite's primary result codes for a damaged file and for a file that is not a database.
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADatabase = 26;

// Numbers the connection names, so each opened table, and each second try inside Open, gets a name
// no other connection holds; it only grows.
int gConnectionCount = 0;  // UI thread

// Wraps a name as an SQL identifier, so table and field names reach the statements as names and
// not as keywords.
QString Quoted(const QString& identifier) { return QLatin1Char('"') + identifier + QLatin1Char('"'); }

QString ColumnType(const TFieldDef& field) {
  switch (field.Type) {
    // An INTEGER PRIMARY KEY is SQLite's rowid, so last_insert_rowid in Append returns this field;
    // AUTOINCREMENT keeps the IDs of deleted rows from being given out again.
    case TFieldType::AutoInc: return QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
    // SQLite does not enforce the width; StoredValue does the cutting.
    case TFieldType::String: return QStringLiteral("VARCHAR(%1)").arg(field.Width);
    case TFieldType::Integer: return QStringLiteral("INTEGER");
    case TFieldType::LargeInt: return QStringLiteral("BIGINT");
    case TFieldType::DateTime: return QStringLiteral("DATETIME");
  }
  return QStringLiteral("TEXT");
}

QString VersionStatement(int version) { return QStringLiteral("PRAGMA user_version = %1").arg(version); }

// A file SQLite refuses as a database or reports as damaged.
bool IsDamage(const QSqlError& error) {
  bool ok = false;
  // Extended result codes carry the primary code in the low byte: an extended code of 267 gives
  // 267 & 0xFF = 11, a damaged file. A code that is not a number leaves ok false and counts as no
  // damage.
  const int code = error.nativeErrorCode().toInt(&ok) & 0xFF;
  return ok && (code == kSqliteCorrupt || code == kSqliteNotADatabase);
}

// Thrown inside Open when the file is not a database of this table.
struct TDamagedFile {
  QString Reason;
};

// A query on the file failed: damage sets it aside, anything else is an error.
[[noreturn]] void ThrowReadFailure(const QString& fileName, const QSqlError& error) {
  // The reason ends up in the note that Open returns.
  if (IsDamage(error)) throw TDamagedFile{error.databaseText()};
  throw ETableError("Can not open " + fileName.toStdString() + ": " + error.text().toStdString());
}

// Reads one result row in field order, the order in which Reload's SELECT lists the columns; a
// DateTime text written by StoredValue turns back into a QDateTime, and a null stays null.
std::vector<QVariant> ReadRow(const QSqlQuery& query, const std::vector<TFieldDef>& fields) {
  std::vector<QVariant> row;
  row.reserve(fields.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    QVariant value = query.value(static_cast<int>(i));
    if (!value.isNull() && fields[i].Type == TFieldType::DateTime)
      value = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    row.push_back(std::move(value));
  }
  return row;
}

}  // namespace

// At least 1 even when no field asks for more: Since values of 1, 1 and 3 give 3.
int SchemaVersion(const std::vector<TFieldDef>& fields) {
  int version = 1;
  for (const TFieldDef& field : fields) version = std::max(version, field.Since);
  return version;
}

TTable::TTable(QString fileName, QString tableName, std::vector<TFieldDef> fields)
    : FFileName(std::move(fileName)), FTableName(std::move(tableName)), FFields(std::move(fields)) {}

TTable::~TTable() { CloseConnection(); }

// The false looks the connection up by name without opening it again.
QSqlDatabase TTable::Database() const { return QSqlDatabase::database(FConnection, false); }

QString TTable::Open() {
  // An open table returns at once with no note, and its connection stays as it is.
  if (Active()) return {};
  if (!QSqlDatabase::isDriverAvailable(kDriver))
    throw ETableError("The SQLite driver of Qt SQL is not installed; " + FFileName.toStdString() +
                      " cannot be opened.");
  QString note;
  // A damaged file closes the connection, is moved aside and is opened once more under the same
  // name, which SQLite then creates empty; a second damage, or any other failure, closes the
  // connection and throws, so the table stays closed.
  try {
    OpenDatabase();
  } catch (const TDamagedFile& damage) {
    CloseConnection();
    const QString kept = SetAside();
    note = QStringLiteral(
               "The file %1 is not a valid %2 data file (%3). It was kept as %4 and a new empty %2 list "
               "was started.")
               .arg(FFileName, FTableName, damage.Reason, kept);
    try {
      OpenDatabase();
    } catch (const TDamagedFile& again) {
      CloseConnection();
      throw ETableError("Can not create " + FFileName.toStdString() + ": " + again.Reason.toStdString());
    } catch (...) {
      CloseConnection();
      throw;
    }
  } catch (...) {
    CloseConnection();
    throw;
  }
  // Passing -1 leaves the choice to the fallback, since IDs that SQLite assigns are positive, so
  // the first row becomes current.
  Reload(-1, 0);
  return note;
}

void TTable::OpenDatabase() {
  // Qt keeps its connections by name; Database and CloseConnection find this one through
  // FConnection.
  FConnection = QStringLiteral("velloran-table-%1").arg(++gConnectionCount);
  QSqlDatabase db = QSqlDatabase::addDatabase(kDriver, FConnection);
  db.setDatabaseName(FFileName);
  // Waits up to 2000 ms for a lock held by another connection before a statement fails.
  db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
  // Opening a missing file creates it, which hands Upgrade an empty database.
  if (!db.open())
    throw ETableError("Can not open " + FFileName.toStdString() + ": " + db.lastError().text().toStdString());
  QSqlQuery query(db);
  // FULL syncs on every commit, so a committed change is on disk. quick_check runs last, so the
  // next lines read its result rows from this same query.
  for (const char* pragma : {"PRAGMA synchronous=FULL", "PRAGMA quick_check"}) {
    if (!query.exec(QLatin1String(pragma))) ThrowReadFailure(FFileName, query.lastError());
  }
  // A healthy file gives the single row ok; any other first row describes the damage, and the file
  // is moved aside.
  if (query.next() && query.value(0).toString() != QLatin1String("ok"))
    throw TDamagedFile{QStringLiteral("damaged: ") + query.value(0).toString()};
  query.finish();
  Upgrade();
  // Only a file of this table is switched to the WAL journal; one set aside stays as it was.
  if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL"))) ThrowReadFailure(FFileName, query.lastError());
  query.finish();
}

// Brings the file to this table's version. A file without any table gets the table;
// one with it gets the columns its version did not have yet (a file without a
// version is of version 1), with their defaults, and then the version, all in one
// transaction. A file of a later version is read as it is.
void TTable::Upgrade() {
  const QStringList columns = StoredColumns();
  const int version = SchemaVersion(FFields);
  // No column means the table is missing: a new file gets the table and the version in one
  // transaction.
  if (columns.isEmpty()) {
    // A database that holds other tables but not this one is not taken over.
    if (HoldsAnyTable()) throw TDamagedFile{QStringLiteral("it holds other tables")};
    WriteSchema({CreateStatement(), VersionStatement(version)});
    return;
  }
  const int stored = StoredVersion();
  // The version whose columns the file must already have. A file without a version reads 0 and
  // promises 1; with fields of version 3, a stored 5 promises 3.
  const int promised = std::clamp(stored, 1, version);
  QStringList statements;
  for (const TFieldDef& field : FFields) {
    // Case-insensitive, as SQLite treats column names.
    if (columns.contains(field.Name, Qt::CaseInsensitive)) continue;
    // With stored 1 and fields up to version 2, a missing Since-1 column means damage, while a
    // missing Since-2 column is added.
    if (field.Since <= promised) throw TDamagedFile{QStringLiteral("it lacks the field %1").arg(field.Name)};
    statements << AddColumnStatement(field);
  }
  // A file of a later version keeps its number, which is never lowered.
  if (stored < version) statements << VersionStatement(version);
  if (!statements.isEmpty()) WriteSchema(statements);
}

// The names of the table's columns in the file; empty when it has no such table.
QStringList TTable::StoredColumns() {
  QSqlQuery info(Database());
  if (!info.exec(QStringLiteral("PRAGMA table_info(%1)").arg(Quoted(FTableName))))
    ThrowReadFailure(FFileName, info.lastError());
  QStringList columns;
  while (info.next()) columns << info.value(1).toString();
  return columns;
}

int TTable::StoredVersion() {
  QSqlQuery query(Database());
  if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
    ThrowReadFailure(FFileName, query.lastError());
  return query.value(0).toInt();
}

bool TTable::HoldsAnyTable() {
  QSqlQuery tables(Database());
  if (!tables.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table'")) || !tables.next())
    ThrowReadFailure(FFileName, tables.lastError());
  return tables.value(0).toInt() != 0;
}

QString TTable::CreateStatement() const {
  QStringList columns;
  for (const TFieldDef& field : FFields)
    columns << Quoted(field.Name) + QLatin1Char(' ') + ColumnType(field) + DefaultClause(field);
  return QStringLiteral("CREATE TABLE %1 (%2)").arg(Quoted(FTableName), columns.join(QStringLiteral(", ")));
}

QString TTable::AddColumnStatement(const TFieldDef& field) const {
  return QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3%4")
      .arg(Quoted(FTableName), Quoted(field.Name), ColumnType(field), DefaultClause(field));
}

// The default as an SQL literal (a statement that changes the schema binds no values).
QString TTable::DefaultClause(const TFieldDef& field) const {
  // Nothing for no default, and nothing for the ID, which SQLite fills in itself.
  if (field.Default.isNull() || field.Type == TFieldType::AutoInc) return {};
  const QVariant value = StoredValue(field, field.Default);
  // Quotes are doubled inside the literal: a default of it's gives DEFAULT 'it''s'. DateTime
  // defaults arrive here as ISO text; numbers go in as integers.
  if (value.typeId() == QMetaType::QString)
    return QStringLiteral(" DEFAULT '%1'").arg(value.toString().replace(QLatin1Char('\''), QStringLiteral("''")));
  return QStringLiteral(" DEFAULT %1").arg(value.toLongLong());
}

void TTable::WriteSchema(const QStringList& statements) {
  QSqlDatabase db = Database();
  // All statements share one transaction: a failure in any of them rolls back every earlier one,
  // so a file is never left half upgraded.
  if (!db.transaction())
    throw ETableError("Can not write " + FFileName.toStdString() + ": " + db.lastError().text().toStdString());
  QString failure;
  {
    QSqlQuery query(db);
    for (const QString& statement : statements) {
      if (query.exec(statement)) continue;
      failure = query.lastError().text();
      break;
    }
  }
  if (failure.isEmpty() && !db.commit()) failure = db.lastError().text();
  if (failure.isEmpty()) return;
  db.rollback();
  throw ETableError("Can not write " + FFileName.toStdString() + ": " + failure.toStdString());
}

// Moves the file (and SQLite's companion files) to a free name beside it; never
// overwrites anything.
QString TTable::SetAside() {
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QString kept = FFileName + QStringLiteral(".damaged-") + stamp;
  for (int n = 2; QFileInfo::exists(kept); ++n) kept = FFileName + QStringLiteral(".damaged-%1-%2").arg(stamp).arg(n);
  // Open calls this after CloseConnection, so this connection holds no handle on the file being
  // renamed.
  if (!QFile::rename(FFileName, kept))
    throw ETableError("Can not move the damaged file " + FFileName.toStdString() + " aside.");
  // The -wal and -shm files follow under the same new name, so committed changes still in the WAL
  // stay with the kept file; a missing one is skipped.
  for (const char* companion : {"-wal", "-shm"}) {
    const QString from = FFileName + QLatin1String(companion);
    if (QFileInfo::exists(from) && !QFile::rename(from, kept + QLatin1String(companion)))
      throw ETableError("Can not move " + from.toStdString() + " aside.");
  }
  return kept;
}

void TTable::Close() {
  // Close also empties the rows and notifies OnChange; the destructor and Open's failure paths use
  // CloseConnection alone.
  CloseConnection();
  FRows.clear();
  FRecNo = -1;
  if (OnChange) OnChange();
}

void TTable::CloseConnection() {
  if (FConnection.isEmpty()) return;
  {
    QSqlDatabase db = Database();
    db.close();
  }
  QSqlDatabase::removeDatabase(FConnection);
  FConnection.clear();
}

int TTable::FieldIndex(const QString& name) const {
  for (size_t i = 0; i < FFields.size(); ++i)
    if (FFields[i].Name == name) return static_cast<int>(i);
  return -1;
}

const TFieldDef& TTable::Field(const QString& name) const {
  const int index = FieldIndex(name);
  if (index < 0) throw ETableError("Field " + name.toStdString() + " not found in " + FTableName.toStdString());
  return FFields[static_cast<size_t>(index)];
}

void TTable::SetIndexFieldName(const QString& field) {
  // Throws ETableError for an unknown name before anything changes.
  Field(field);  // must be one of ours
  FOrder = field;
  // A closed table only keeps the order; Open's Reload then uses it.
  if (Active()) Reload(CurrentId(), 0);
}

void TTable::SetRecNo(int row) {
  const int before = FRecNo;
  // With 3 rows, 7 gives 2 and -5 gives 0; an empty table gives -1.
  FRecNo = FRows.empty() ? -1 : std::clamp(row, 0, RecordCount() - 1);
  // OnMove fires only when the row changed, which keeps LinkGrid's two-way selection link from
  // looping.
  if (FRecNo != before && OnMove) OnMove();
}

QVariant TTable::Value(int row, int field) const {
  // A row or field outside the cache gives a null value; FieldByName relies on this for an unknown
  // name (index -1) or no current record.
  if (row < 0 || row >= RecordCount() || field < 0 || field >= static_cast<int>(FFields.size())) return {};
  return FRows[static_cast<size_t>(row)][static_cast<size_t>(field)];
}

QVariant TTable::FieldByName(const QString& name) const { return Value(FRecNo, FieldIndex(name)); }

// Field 0 is the ID, as it is in every table.
int64_t TTable::CurrentId() const { return FRecNo < 0 ? -1 : Value(FRecNo, 0).toLongLong(); }

QVariant TTable::StoredValue(const TFieldDef& field, const QVariant& value) const {
  // An invalid value binds as NULL.
  if (!value.isValid()) return {};
  switch (field.Type) {
    case TFieldType::String: {
      // An empty text is stored as one, not as null, so that it can be found again.
      const QString text = value.toString();
      // A null QString would bind as NULL; this one has size 0 but is not null.
      if (text.isEmpty()) return QString(qsizetype(0), QChar());
      // A 70-character Name of width 50 keeps its first 50; Path, with CutToWidth false, is stored
      // whole.
      return field.CutToWidth && field.Width > 0 ? text.left(field.Width) : text;
    }
    case TFieldType::Integer: return value.toInt();
    case TFieldType::AutoInc:
    case TFieldType::LargeInt: return value.toLongLong();
    case TFieldType::DateTime: return value.toDateTime().toString(Qt::ISODateWithMs);
  }
  return value;
}

int64_t TTable::Append(const TFieldValues& values) {
  QStringList names;
  QStringList marks;
  std::vector<QVariant> bound;
  for (const auto& [name, value] : values) {
    const TFieldDef& field = Field(name);
    names << Quoted(field.Name);
    marks << QStringLiteral("?");
    bound.push_back(StoredValue(field, value));
  }
  // With no values, the row gets only its defaults and a new ID.
  const QString sql = names.isEmpty()
                          ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(Quoted(FTableName))
                          : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                .arg(Quoted(FTableName), names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
  Write(sql, bound);
  QSqlQuery last(Database());
  // last_insert_rowid belongs to this connection, so it is the ID that the INSERT above made; -1
  // when it cannot be read.
  const int64_t id =
      last.exec(QStringLiteral("SELECT last_insert_rowid()")) && last.next() ? last.value(0).toLongLong() : -1;
  last.finish();
  // The new row becomes current wherever the order puts it; if the ID is not found, row 0 does.
  Reload(id, 0);
  return id;
}

void TTable::Edit(const TFieldValues& values) {
  const int64_t id = CurrentId();
  if (id < 0) throw ETableError("There is no current record in " + FTableName.toStdString() + " to edit.");
  QStringList sets;
  std::vector<QVariant> bound;
  for (const auto& [name, value] : values) {
    const TFieldDef& field = Field(name);
    sets << Quoted(field.Name) + QStringLiteral(" = ?");
    bound.push_back(StoredValue(field, value));
  }
  // No pairs means nothing is written and nothing is re-read.
  if (sets.isEmpty()) return;
  // The ID binds last, for the WHERE placeholder that follows the SET ones.
  bound.emplace_back(static_cast<qlonglong>(id));
  Write(QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
            .arg(Quoted(FTableName), sets.join(QStringLiteral(", ")), Quoted(FFields[0].Name)),
        bound);
  // The edited record stays current even when its new value moves it in the order; FRecNo is only
  // the fallback.
  Reload(id, FRecNo);
}

void TTable::Delete() {
  const int64_t id = CurrentId();
  if (id < 0) return;
  const int row = FRecNo;
  Write(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(Quoted(FTableName), Quoted(FFields[0].Name)),
        {QVariant(static_cast<qlonglong>(id))});
  // The old row index stays current, clamped: deleting row 2 of 3 leaves 2 rows and makes row 1
  // current.
  Reload(-1, row);
}

void TTable::DeleteAll() {
  Write(QStringLiteral("DELETE FROM %1").arg(Quoted(FTableName)), {});
  Reload(-1, 0);
}

bool TTable::Locate(const QString& field, const QVariant& value) {
  Field(field);  // must be one of ours
  const int index = FieldIndex(field);
  for (int row = 0; row < RecordCount(); ++row) {
    const QVariant stored = Value(row, index);
    // Both sides are compared as text, so the integer 5 finds a stored "5"; null cells never
    // match, and the first match in the current order wins.
    if (!stored.isNull() && stored.toString() == value.toString()) {
      SetRecNo(row);
      return true;
    }
  }
  return false;
}

void TTable::Write(const QString& sql, const std::vector<QVariant>& bound) {
  if (!Active()) throw ETableError(FFileName.toStdString() + " is not open.");
  QSqlDatabase db = Database();
  // Each write is its own transaction, committed or rolled back whole before Write returns or
  // throws.
  if (!db.transaction())
    throw ETableError("Can not write " + FFileName.toStdString() + ": " + db.lastError().text().toStdString());
  QString failure;
  {
    QSqlQuery query(db);
    if (!query.prepare(sql)) {
      failure = query.lastError().text();
    } else {
      // Values bind in order to the ? marks, which Append and Edit build in that same order.
      for (const QVariant& value : bound) query.addBindValue(value);
      if (!query.exec()) failure = query.lastError().text();
    }
  }
  if (failure.isEmpty() && !db.commit()) failure = db.lastError().text();
  if (failure.isEmpty()) return;
  db.rollback();
  throw ETableError("Can not write " + FFileName.toStdString() + ": " + failure.toStdString());
}

void TTable::Reload(int64_t currentId, int fallbackRow) {
  QStringList columns;
  for (const TFieldDef& field : FFields) columns << Quoted(field.Name);
  const QString id = Quoted(FFields[0].Name);
  // The ID breaks ties, so equal values keep a fixed order: an FOrder of Name gives ORDER BY
  // "Name", "ID", while no order or the ID alone gives ORDER BY "ID".
  const QString order = FOrder.isEmpty() || FOrder == FFields[0].Name ? id : Quoted(FOrder) + QStringLiteral(", ") + id;
  QSqlQuery query(Database());
  query.setForwardOnly(true);
  if (!query.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                      .arg(columns.join(QLatin1Char(',')), Quoted(FTableName), order)))
    throw ETableError("Can not read " + FFileName.toStdString() + ": " + query.lastError().text().toStdString());
  // The cache is cleared only after the SELECT has succeeded, so a failed read leaves the old rows
  // in place.
  FRows.clear();
  FRecNo = -1;
  while (query.next()) {
    FRows.push_back(ReadRow(query, FFields));
    if (FRows.back()[0].toLongLong() == currentId) FRecNo = RecordCount() - 1;
  }
  // Without a match, the fallback row is taken, clamped into range; the row is set here directly,
  // so only OnChange fires, not OnMove.
  if (FRecNo < 0 && !FRows.empty()) FRecNo = std::clamp(fallbackRow, 0, RecordCount() - 1);
  if (OnChange) OnChange();
}

}  // namespace velloran
