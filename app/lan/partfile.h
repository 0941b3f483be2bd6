#pragma once
// A file being received: written under a fresh hidden name in the receive folder and
// given its real name only when complete. Until then it is removed when dropped, so a
// broken transfer leaves nothing behind and never touches an existing file.
#include <QFile>
#include <QString>

namespace velloran {

class TPartFile {
 public:
  TPartFile() = default;
  ~TPartFile();
  TPartFile(const TPartFile&) = delete;
  TPartFile& operator=(const TPartFile&) = delete;

  // Creates a new file in folder; false (with the reason) when it cannot.
  bool Create(const QString& folder, QString* error);
  bool Write(const char* data, qint64 size);
  // Flushes and closes the file; it stays under its hidden name.
  bool Finish(QString* error);
  // Moves the finished file over target (replacing a file of that name).
  bool CommitAs(const QString& target, QString* error);
  void Discard();

  QString Path() const { return FPath; }
  bool Exists() const { return !FPath.isEmpty(); }

 private:
  QFile FFile;
  QString FPath;
};

}  // namespace velloran
