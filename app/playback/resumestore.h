#pragma once
// TResumeStore: where each file was left, kept per full path in its own table in the data
// folder ("Positions.cds"), with the lists' crash-safety: every change is committed at once.
#include <QString>
#include <memory>

namespace velloran {

class TTable;

class TResumeStore {
 public:
  static constexpr double kMargin = 30;  // seconds from either end that count as not left
  static constexpr int kMaxEntries = 500;

  // fileName: the database file. Open() opens it.
  explicit TResumeStore(QString fileName);
  ~TResumeStore();
  TResumeStore(const TResumeStore&) = delete;
  TResumeStore& operator=(const TResumeStore&) = delete;

  // Opens the table; a damaged file is kept beside it and the returned text says so.
  // Throws ETableError when no table can be opened.
  QString Open();
  // Whether a position is worth coming back to: more than kMargin in and before the end.
  static bool WorthResuming(double position, double duration);
  // The position path was left at, or 0.
  double StartPosition(const QString& path) const;
  // Keeps where path was left, or forgets it when the position is near either end.
  void Remember(const QString& path, double position, double duration);

 private:
  void Forget(const QString& path);
  void DropOldest();

  std::unique_ptr<TTable> FTable;
};

}  // namespace velloran
