#pragma once
// A file being received: written under a fresh hidden name in the receive folder and
// given its real name only when complete. Every step works relative to the folder's
// own descriptor and never follows a link inside it, so nothing lands outside the
// folder. Until committed the file is removed when dropped, so a broken transfer
// leaves nothing behind and never touches an existing file.
#include <QString>

namespace velloran {

// What to do when the final name is taken.
enum class TNameClash {
  Replace,   // the new file takes the name (a link of that name is replaced, not followed)
  KeepBoth,  // the new file is saved as "name (2).ext", "name (3).ext" …
};

class TPartFile {
 public:
  TPartFile() = default;
  ~TPartFile();
  TPartFile(const TPartFile&) = delete;
  TPartFile& operator=(const TPartFile&) = delete;

  // Creates a new file in folder; false (with the reason) when it cannot.
  bool Create(const QString& folder, QString* error);
  // Appends; false (with the reason) when the bytes could not all be written.
  bool Write(const char* data, qint64 size, QString* error = nullptr);
  // Closes the file; it stays under its hidden name.
  bool Finish(QString* error);
  // Gives the finished file the plain name fileName inside folder (on the same file
  // system); savedName gets the name it was saved under.
  bool CommitAs(const QString& folder, const QString& fileName, TNameClash clash, QString* savedName, QString* error);
  void Discard();

  // The folder and the hidden file's full path, for reading it back.
  QString Folder() const { return FFolder; }
  QString Path() const;
  bool Exists() const { return !FName.isEmpty(); }

  // Whether an entry of that plain name (a link included) exists in folder.
  static bool NameTaken(const QString& folder, const QString& fileName);
  // "name (n).ext" for n >= 2; name itself for n < 2.
  static QString NumberedName(const QString& fileName, int n);
  // A file-system failure in folder as the user reads it.
  static QString FailureText(int error, const QString& folder);

 private:
  bool Fail(int error, QString* message);

  QString FFolder;
  QString FName;  // the hidden name inside the folder
  int FDir = -1;
  int FFile = -1;
};

}  // namespace velloran
