// TTable: records in an SQLite file, written at once, damaged files kept aside.
#include "table.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace velloran {
namespace {

std::vector<TFieldDef> ListFields() {
  return {{"ID", TFieldType::AutoInc},
          {"Name", TFieldType::String, 5},
          {"Path", TFieldType::String, 8, false},
          {"Size", TFieldType::LargeInt},
          {"Count", TFieldType::Integer},
          {"When", TFieldType::DateTime}};
}

class TableTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
  QString File() const { return FDir.filePath("List.cds"); }
  std::unique_ptr<TTable> Open() {
    auto table = std::make_unique<TTable>(File(), "List", ListFields());
    EXPECT_EQ(table->Open(), QString());
    return table;
  }
  static QStringList Names(const TTable& table) {
    QStringList names;
    for (int row = 0; row < table.RecordCount(); ++row) names << table.Value(row, 1).toString();
    return names;
  }
  QTemporaryDir FDir;
};

TEST_F(TableTest, StoresRecordsThatAnotherOpenReadsBack) {
  const QDateTime when(QDate(2024, 5, 6), QTime(7, 8, 9, 10));
  {
    auto table = Open();
    EXPECT_TRUE(QFileInfo::exists(File() + "-wal"));  // WAL journal
    EXPECT_EQ(table->Append({{"Name", "abcdefgh"}, {"Path", "0123456789ab"}, {"Size", qint64(-16711936)},
                             {"Count", 7}, {"When", when}}),
              1);
    EXPECT_EQ(table->Append({{"Name", "b"}}), 2);
    EXPECT_EQ(table->RecNo(), 1);
  }
  auto table = Open();
  ASSERT_EQ(table->RecordCount(), 2);
  EXPECT_EQ(table->RecNo(), 0);
  EXPECT_EQ(table->FieldByName("ID").toLongLong(), 1);
  EXPECT_EQ(table->FieldByName("Name").toString(), "abcde");         // cut to width
  EXPECT_EQ(table->FieldByName("Path").toString(), "0123456789ab");  // kept whole
  EXPECT_EQ(table->FieldByName("Size").toLongLong(), -16711936);
  EXPECT_EQ(table->FieldByName("Count").toInt(), 7);
  EXPECT_EQ(table->FieldByName("When").toDateTime(), when);
  EXPECT_TRUE(table->Value(1, 2).isNull());
  EXPECT_EQ(table->Append({{"Name", "c"}}), 3);  // IDs keep counting
}

TEST_F(TableTest, OrdersLocatesEditsAndDeletes) {
  auto table = Open();
  for (const char* name : {"delta", "alpha", "carl", "bob"}) table->Append({{"Name", name}});
  EXPECT_EQ(Names(*table), QStringList({"delta", "alpha", "carl", "bob"}));
  table->SetIndexFieldName("Name");
  EXPECT_EQ(Names(*table), QStringList({"alpha", "bob", "carl", "delta"}));
  EXPECT_EQ(table->FieldByName("Name").toString(), "bob");  // the current record stays current

  table->Append({{"Name", QString()}, {"Path", ""}});  // empty, not null: found again
  ASSERT_TRUE(table->Locate("Path", ""));
  EXPECT_FALSE(table->FieldByName("Name").isNull());
  table->Delete();
  ASSERT_TRUE(table->Locate("Name", "carl"));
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
  EXPECT_EQ(table->RecNo(), -1);
  table->Delete();  // nothing to delete
  EXPECT_THROW(table->Edit({{"Name", "x"}}), ETableError);
  EXPECT_THROW(table->SetIndexFieldName("Name; DROP TABLE List"), ETableError);
  EXPECT_THROW(table->Append({{"Nope", 1}}), ETableError);
  EXPECT_EQ(Open()->RecordCount(), 0);
}

TEST_F(TableTest, ValuesAreDataNeverSql) {
  auto table = Open();
  const QString hostile = "x'); DROP TABLE \"List\"; --";
  table->Append({{"Path", hostile}});
  table.reset();
  auto again = Open();
  ASSERT_EQ(again->RecordCount(), 1);
  EXPECT_EQ(again->FieldByName("Path").toString(), hostile);
}

TEST_F(TableTest, DamagedFilesAreKeptBesideANewEmptyTable) {
  const struct {
    const char* label;
    QByteArray bytes;
  } cases[] = {{"not a database", QByteArray("this is not a database, just text").repeated(200)},
               {"other fields", QByteArray()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    QDir(FDir.path()).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(FDir.path()));
    QByteArray original = c.bytes;
    if (original.isEmpty()) {  // a real database of another shape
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
    original = before.readAll();
    before.close();

    TTable table(File(), "List", ListFields());
    const QString note = table.Open();
    EXPECT_TRUE(note.contains(File())) << note.toStdString();
    const QStringList kept = QDir(FDir.path()).entryList({"List.cds.damaged-*"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1) << note.toStdString();
    EXPECT_TRUE(note.contains(kept[0])) << note.toStdString();
    QFile keptFile(FDir.filePath(kept[0]));
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(keptFile.readAll(), original);
    EXPECT_EQ(table.RecordCount(), 0);
    EXPECT_EQ(table.Append({{"Name", "new"}}), 1);
  }
}

TEST_F(TableTest, AnEmptyFileBecomesTheTable) {
  QFile file(File());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  auto table = Open();
  EXPECT_EQ(table->Append({{"Name", "a"}}), 1);
}

TEST_F(TableTest, AFileThatCannotBeCreatedThrows) {
  TTable table(FDir.filePath("missing/List.cds"), "List", ListFields());
  EXPECT_THROW(table.Open(), ETableError);
  EXPECT_FALSE(table.Active());
}

}  // namespace
}  // namespace velloran
