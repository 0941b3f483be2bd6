/*
 * Keeps one row per path, holding its position in milliseconds and a last-update time, in a TTable
 * indexed on that time. Remember edits or appends a row when the position is worth resuming, and
 * deletes it otherwise. Each append then trims the table to kMaxEntries by deleting from the first
 * row in index order.
 */
#include "resumestore.h"

#include <QDateTime>
#include <cmath>
#include <vector>

#include "table.h"

namespace velloran {

namespace {
const QString kPath = QStringLiteral("Path");
const QString kPosition = QStringLiteral("PositionMs");
const QString kUpdated = QStringLiteral("Updated");

std::vector<TFieldDef> PositionFields() {
  return {{QStringLiteral("ID"), TFieldType::AutoInc},
          {kPath, TFieldType::String, 1024, false},
          {kPosition, TFieldType::LargeInt},
          {kUpdated, TFieldType::LargeInt}};
}
}  // namespace

TResumeStore::TResumeStore(QString fileName)
    : FTable(std::make_unique<TTable>(std::move(fileName), QStringLiteral("Positions"), PositionFields())) {}

TResumeStore::~TResumeStore() = default;

QString TResumeStore::Open() {
  const QString note = FTable->Open();
  // With the index on Updated, First in DropOldest lands on the least recently changed row.
  FTable->SetIndexFieldName(kUpdated);  // oldest first
  return note;
}

bool TResumeStore::WorthResuming(double position, double duration) {
  // Both ends need more than kMargin: a 50 s file is never kept, and in a 600 s file only
  // positions between 30 and 570 count.
  return std::isfinite(position) && duration > 2 * kMargin && position > kMargin && position < duration - kMargin;
}

double TResumeStore::StartPosition(const QString& path) const {
  for (int row = 0; row < FTable->RecordCount(); ++row) {
    if (FTable->Value(row, 1).toString() != path) continue;
    // The stored milliseconds divided by 1000, so 90500 gives 90.5 s; the first row with a
    // matching path wins.
    return static_cast<double>(FTable->Value(row, 2).toLongLong()) / 1000.0;
  }
  return 0;
}

void TResumeStore::Remember(const QString& path, double position, double duration) {
  if (path.isEmpty() || !FTable->Active()) return;
  if (!WorthResuming(position, duration)) {
    Forget(path);
    return;
  }
  const TFieldValues values = {{kPath, path},
                               {kPosition, static_cast<qlonglong>(std::llround(position * 1000))},
                               {kUpdated, QDateTime::currentMSecsSinceEpoch()}};
  if (FTable->Locate(kPath, path)) {
    FTable->Edit(values);
    return;
  }
  FTable->Append(values);
  DropOldest();
}

void TResumeStore::Forget(const QString& path) {
  if (FTable->Locate(kPath, path)) FTable->Delete();
}

void TResumeStore::DropOldest() {
  while (FTable->RecordCount() > kMaxEntries) {
    FTable->First();
    FTable->Delete();
  }
}

}  // namespace velloran
