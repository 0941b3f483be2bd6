// TTable: records in an SQLite file, written at once, older files brought to the
// fields' version, damaged and foreign files kept aside.
#include "table.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <functional>

namespace velloran {
namespace {

// Name has width 5 and is cut to that width. Path has width 8 with false, and the first test shows
// a 12-character value kept whole.
std::vector<TFieldDef> ListFields() {
  return {{"ID", TFieldType::AutoInc},    {"Name", TFieldType::String, 5}, {"Path", TFieldType::String, 8, false},
          {"Size", TFieldType::LargeInt}, {"Count", TFieldType::Integer},  {"When", TFieldType::DateTime}};
}

// The list as a later version has it: two columns added at version 2.
std::vector<TFieldDef> ListFieldsWithRating() {
  std::vector<TFieldDef> fields = ListFields();
  // Since = 2 ties these columns to version 2. Opening an older file adds them with their defaults
  // and sets user_version to 2.
  fields.push_back({.Name = "Rating", .Type = TFieldType::Integer, .Default = 3, .Since = 2});
  // The apostrophe in the default must survive being quoted into the added column's SQL.
  fields.push_back({.Name = "Note", .Type = TFieldType::String, .Width = 20, .Default = "it's", .Since = 2});
  return fields;
}

// The List table as the program wrote it before files had a version.
const char* const kListWithoutVersion =
    R"(CREATE TABLE "List" ("ID" INTEGER PRIMARY KEY AUTOINCREMENT, "Name" VARCHAR(5), "Path" VARCHAR(8), )"
    R"("Size" BIGINT, "Count" INTEGER, "When" DATETIME%1))";

// Runs statements on the file through a connection of its own.
void WithDatabase(const QString& file, const std::function<void(QSqlQuery&)>& run) {
  // The connection has a fixed name. The inner scope ends db and query before removeDatabase,
  // because Qt expects no live handles on a connection it removes.
  const QString name = QStringLiteral("fixture");
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
    db.setDatabaseName(file);
    // A failed open stops this helper before run is called.
    ASSERT_TRUE(db.open());
    QSqlQuery query(db);
    run(query);
  }
  QSqlDatabase::removeDatabase(name);
}

void MakeDatabase(const QString& file, const QStringList& statements) {
  WithDatabase(file, [&](QSqlQuery& query) {
    for (const QString& statement : statements) EXPECT_TRUE(query.exec(statement)) << statement.toStdString();
  });
}

int Pragma(const QString& file, const char* name) {
  int value = -1;
  WithDatabase(file, [&](QSqlQuery& query) {
    if (query.exec(QStringLiteral("PRAGMA %1").arg(name)) && query.next()) value = query.value(0).toInt();
  });
  return value;
}

// Reads one column straight from the file in ID order, without going through TTable.
QStringList StoredValues(const QString& file, const char* column) {
  QStringList values;
  WithDatabase(file, [&](QSqlQuery& query) {
    EXPECT_TRUE(query.exec(QStringLiteral(R"(SELECT "%1" FROM "List" ORDER BY "ID")").arg(column)));
    while (query.next()) values << query.value(0).toString();
  });
  return values;
}

class TableTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
  QString File() const { return FDir.filePath("List.cds"); }
  std::unique_ptr<TTable> Open() {
    auto table = std::make_unique<TTable>(File(), "List", ListFields());
    // An empty string means the file opened with nothing to report. Any text is a note about a
    // damaged file that was kept aside.
    EXPECT_EQ(table->Open(), QString());
    return table;
  }
  // Loop cases share the folder, so each case starts from an empty one.
  void ResetDir() {
    QDir(FDir.path()).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(FDir.path()));
  }
  static QStringList Names(const TTable& table) {
    QStringList names;
    // Column 1 is Name in ListFields order.
    for (int row = 0; row < table.RecordCount(); ++row) names << table.Value(row, 1).toString();
    return names;
  }
  QTemporaryDir FDir;
};

TEST_F(TableTest, StoresRecordsThatAnotherOpenReadsBack) {
  const QDateTime when(QDate(2024, 5, 6), QTime(7, 8, 9, 10));
  {
    auto table = Open();
    // The -wal file beside the database shows that the table uses write-ahead logging.
    EXPECT_TRUE(QFileInfo::exists(File() + "-wal"));  // WAL journal
    // Append returns the new record's ID, 1 here and 2 next.
    EXPECT_EQ(table->Append({{"Name", "abcdefgh"},
                             {"Path", "0123456789ab"},
                             {"Size", qint64(-16711936)},
                             {"Count", 7},
                             {"When", when}}),
              1);
    EXPECT_EQ(table->Append({{"Name", "b"}}), 2);
    // RecNo is the current record's row; after two appends it is the second row, 1.
    EXPECT_EQ(table->RecNo(), 1);
  }
  auto table = Open();
  ASSERT_EQ(table->RecordCount(), 2);
  // A fresh open starts at row 0.
  EXPECT_EQ(table->RecNo(), 0);
  EXPECT_EQ(table->FieldByName("ID").toLongLong(), 1);
  EXPECT_EQ(table->FieldByName("Name").toString(), "abcde");         // cut to width
  EXPECT_EQ(table->FieldByName("Path").toString(), "0123456789ab");  // kept whole
  EXPECT_EQ(table->FieldByName("Size").toLongLong(), -16711936);
  EXPECT_EQ(table->FieldByName("Count").toInt(), 7);
  EXPECT_EQ(table->FieldByName("When").toDateTime(), when);
  // Value(1, 2) is Path in the second row, which was never set, so it is null.
  EXPECT_TRUE(table->Value(1, 2).isNull());
  EXPECT_EQ(table->Append({{"Name", "c"}}), 3);  // IDs keep counting
}

TEST_F(TableTest, OrdersLocatesEditsAndDeletes) {
  auto table = Open();
  // Appended order is kept until an index field is set.
  for (const char* name : {"delta", "alpha", "carl", "bob"}) table->Append({{"Name", name}});
  EXPECT_EQ(Names(*table), QStringList({"delta", "alpha", "carl", "bob"}));
  table->SetIndexFieldName("Name");
  EXPECT_EQ(Names(*table), QStringList({"alpha", "bob", "carl", "delta"}));
  // bob was appended last and so is current. Sorting moves it to row 1, but it stays current.
  EXPECT_EQ(table->FieldByName("Name").toString(), "bob");  // the current record stays current

  table->Append({{"Name", QString()}, {"Path", ""}});  // empty, not null: found again
  ASSERT_TRUE(table->Locate("Path", ""));
  EXPECT_FALSE(table->FieldByName("Name").isNull());
  table->Delete();
  ASSERT_TRUE(table->Locate("Name", "carl"));
  // In Name order, carl is row 2 once the record with an empty name is deleted.
  EXPECT_EQ(table->RecNo(), 2);
  EXPECT_FALSE(table->Locate("Name", "Carl"));  // exact match only
  table->Edit({{"Path", "/x"}});
  EXPECT_EQ(table->Value(2, 2).toString(), "/x");

  table->Delete();  // the next record becomes current
  EXPECT_EQ(Names(*table), QStringList({"alpha", "bob", "delta"}));
  EXPECT_EQ(table->FieldByName("Name").toString(), "delta");
  table->Delete();  // the last: the new last becomes current
  EXPECT_EQ(table->FieldByName("Name").toString(), "bob");

  table->SetIndexFieldName("ID");
  EXPECT_EQ(Names(*table), QStringList({"alpha", "bob"}));
  table->DeleteAll();
  EXPECT_EQ(table->RecordCount(), 0);
  // -1 means there is no current record.
  EXPECT_EQ(table->RecNo(), -1);
  table->Delete();  // nothing to delete
  EXPECT_THROW(table->Edit({{"Name", "x"}}), ETableError);
  // A name that is not a field throws, so the text is never put into SQL.
  EXPECT_THROW(table->SetIndexFieldName("Name; DROP TABLE List"), ETableError);
  EXPECT_THROW(table->Append({{"Nope", 1}}), ETableError);
  // A fresh open also sees no records, so DeleteAll reached the file.
  EXPECT_EQ(Open()->RecordCount(), 0);
}

TEST_F(TableTest, ValuesAreDataNeverSql) {
  auto table = Open();
  // Quote, semicolon and comment characters that would end the statement if the value were pasted
  // into SQL.
  const QString hostile = "x'); DROP TABLE \"List\"; --";
  table->Append({{"Path", hostile}});
  // Resetting closes the table, so the reopen reads what was stored in the file.
  table.reset();
  auto again = Open();
  ASSERT_EQ(again->RecordCount(), 1);
  EXPECT_EQ(again->FieldByName("Path").toString(), hostile);
}

TEST_F(TableTest, DamagedFilesAreKeptBesideANewEmptyTable) {
  // Four kinds of unusable file: plain text bytes, a TTable file with other fields, a database
  // holding only another table, and a file claiming version 2 but lacking the columns that version
  // 2 adds.
  const struct {
    const char* label;
    QByteArray bytes;
    QStringList sql;
    std::vector<TFieldDef> fields;
  } cases[] = {{"not a database", QByteArray("this is not a database, just text").repeated(200), {}, ListFields()},
               {"other fields", QByteArray(), {}, ListFields()},
               {"another table only", QByteArray(), {R"(CREATE TABLE "Other" ("ID" INTEGER))"}, ListFields()},
               {"a version without a column it brought",
                QByteArray(),
                {QString(kListWithoutVersion).arg(""), "PRAGMA user_version = 2"},
                ListFieldsWithRating()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ResetDir();
    QByteArray original = c.bytes;
    if (!c.sql.isEmpty()) {
      MakeDatabase(File(), c.sql);
    } else if (original.isEmpty()) {  // a real database of another shape
      // A TTable with an ID and an Other column writes a real database of another shape.
      TTable other(File(), "List", {{"ID", TFieldType::AutoInc}, {"Other", TFieldType::String, 5}});
      other.Open();
      other.Append({{"Other", "keep"}});
      other.Close();
    } else {
      QFile file(File());
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(original);
    }
    QFile before(File());
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    // The bytes are read back after each file is made, so the comparison also covers files that
    // SQLite wrote.
    original = before.readAll();
    before.close();

    TTable table(File(), "List", c.fields);
    const QString note = table.Open();
    // The returned note names both the original file and its kept copy.
    EXPECT_TRUE(note.contains(File())) << note.toStdString();
    // The damaged file is kept under List.cds.damaged-*, exactly one copy per case.
    const QStringList kept = QDir(FDir.path()).entryList({"List.cds.damaged-*"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1) << note.toStdString();
    EXPECT_TRUE(note.contains(kept[0])) << note.toStdString();
    QFile keptFile(FDir.filePath(kept[0]));
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    // The kept copy holds the original bytes unchanged.
    EXPECT_EQ(keptFile.readAll(), original);
    EXPECT_EQ(table.RecordCount(), 0);
    // The new table is empty, and its IDs start again at 1.
    EXPECT_EQ(table.Append({{"Name", "new"}}), 1);
  }
}

// A file of another version opens with all its rows: the columns it lacks are added
// with their defaults, once; columns the fields do not name are kept; a later
// version stays as it is.
TEST_F(TableTest, FilesOfOtherVersionsOpenWithAllTheirRows) {
  // A column the fields do not name, NOT NULL with a default. It must be kept, and it must fill
  // new rows.
  const QString unknown = R"(, "Mood" TEXT NOT NULL DEFAULT 'calm')";
  // The SQL for the version-2 columns, with the quote in the default doubled.
  const QString rated = R"(, "Rating" INTEGER DEFAULT 3, "Note" VARCHAR(20) DEFAULT 'it''s')";
  // storedVersion 0 is a file without a version. versionAfter is 1 for today's fields and 2 when
  // Rating and Note are named. A stored version of 7 stays 7 because later versions are left as
  // they are.
  const struct {
    const char* label;
    int storedVersion;
    QString extraColumns;
    std::vector<TFieldDef> fields;
    int versionAfter;
  } cases[] = {{"today's file", 0, "", ListFields(), 1},
               {"today's file, columns added", 0, "", ListFieldsWithRating(), 2},
               {"version 1, columns added", 1, "", ListFieldsWithRating(), 2},
               {"today's file with an unknown column, columns added", 0, unknown, ListFieldsWithRating(), 2},
               {"a later version with unknown columns", 7, rated + unknown, ListFields(), 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ResetDir();
    MakeDatabase(File(), {QString(kListWithoutVersion).arg(c.extraColumns),
                          R"(INSERT INTO "List" ("Name", "Size") VALUES ('a', 1), ('b', 2))",
                          QStringLiteral("PRAGMA user_version = %1").arg(c.storedVersion)});
    // FieldIndex on an unopened table gives Rating's column, or -1 with ListFields. This decides
    // whether the rating checks run.
    const int rating = TTable(File(), "List", c.fields).FieldIndex("Rating");
    {
      TTable table(File(), "List", c.fields);
      EXPECT_EQ(table.Open(), QString());
      EXPECT_EQ(Names(table), QStringList({"a", "b"}));
      // Value(1, 3) is Size in the second row, which was inserted as 2.
      EXPECT_EQ(table.Value(1, 3).toLongLong(), 2);
      if (rating >= 0) {
        // Rows that existed before get Rating 3 and Note "it's" from the added columns' defaults.
        EXPECT_EQ(table.FieldByName("Rating").toInt(), 3);
        EXPECT_EQ(table.FieldByName("Note").toString(), "it's");
        table.Edit({{"Rating", 9}});
      }
      table.Append({{"Name", "c"}});
    }
    EXPECT_EQ(Pragma(File(), "user_version"), c.versionAfter);
    if (c.extraColumns.contains("Mood")) {
      // The new row c also takes Mood's default, so the column is kept and still filled.
      EXPECT_EQ(StoredValues(File(), "Mood"), QStringList({"calm", "calm", "calm"}));
    }
    // schema_version changes whenever the schema is altered. It is noted here to show that the
    // second open alters nothing.
    const int schema = Pragma(File(), "schema_version");

    TTable again(File(), "List", c.fields);
    EXPECT_EQ(again.Open(), QString());
    EXPECT_EQ(Names(again), QStringList({"a", "b", "c"}));
    if (rating >= 0) {
      EXPECT_EQ(again.Value(0, rating).toInt(), 9);
      EXPECT_EQ(again.Value(2, rating).toInt(), 3);
    }
    again.Close();
    EXPECT_EQ(Pragma(File(), "schema_version"), schema);  // nothing changed twice
    // No case here may produce a damaged copy.
    EXPECT_EQ(QDir(FDir.path()).entryList({"*.damaged-*"}), QStringList());
  }
}

// A zero-byte file is taken as a new database, not as a damaged one.
TEST_F(TableTest, AnEmptyFileBecomesTheTable) {
  QFile file(File());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  auto table = Open();
  EXPECT_EQ(table->Append({{"Name", "a"}}), 1);
}

TEST_F(TableTest, AFileThatCannotBeCreatedThrows) {
  // The subfolder does not exist, so Open throws instead of returning a note, and the table stays
  // inactive.
  TTable table(FDir.filePath("missing/List.cds"), "List", ListFields());
  EXPECT_THROW(table.Open(), ETableError);
  EXPECT_FALSE(table.Active());
}

}  // namespace
}  // namespace velloran
