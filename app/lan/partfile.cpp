/*
 * Keeps a QFile opened under a random hidden name in the receive folder. FPath holds its path from
 * creation until it is renamed or removed, and Exists, Discard, CommitAs and the destructor all go
 * by it. Call Create, then Write, then Finish or CommitAs; whatever is not committed is removed by
 * Discard.
 */
#include "partfile.h"

#include <QDir>
#include <QRandomGenerator>
#include <filesystem>
#include <system_error>

namespace velloran {

TPartFile::~TPartFile() { Discard(); }

bool TPartFile::Create(const QString& folder, QString* error) {
  // Drops any file an earlier Create left, so one object never owns two files.
  Discard();
  const QDir dir(folder);
  if (folder.isEmpty() || !dir.exists()) {
    if (error) *error = QStringLiteral("the receive folder does not exist");
    return false;
  }
  for (int attempt = 0; attempt < 8; ++attempt) {
    const QString name = QStringLiteral(".velloran-%1.part").arg(QRandomGenerator::system()->generate64(), 16, 16, QChar(u'0'));
    FFile.setFileName(dir.absoluteFilePath(name));
    // NewOnly fails when the name exists, so an existing file is never opened; a clash retries
    // with a new random name, at most 8 times.
    if (FFile.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      FPath = FFile.fileName();
      return true;
    }
  }
  if (error) *error = QStringLiteral("cannot create a file in the receive folder: ") + FFile.errorString();
  return false;
}

bool TPartFile::Write(const char* data, qint64 size) {
  return FFile.isOpen() && FFile.write(data, size) == size;
}

bool TPartFile::Finish(QString* error) {
  // Already closed: success while the file is still there, so CommitAs can call Finish after the
  // caller did.
  if (!FFile.isOpen()) return Exists();
  const bool flushed = FFile.flush();
  FFile.close();
  if (flushed && FFile.error() == QFileDevice::NoError) return true;
  if (error) *error = QStringLiteral("cannot write the received file: ") + FFile.errorString();
  return false;
}

bool TPartFile::CommitAs(const QString& target, QString* error) {
  if (!Exists() || !Finish(error)) return false;
  std::error_code code;
  // On failure FPath stays set, so the part file is still removed later by Discard or the
  // destructor.
  std::filesystem::rename(std::filesystem::path(FPath.toStdU16String()), std::filesystem::path(target.toStdU16String()),
                          code);
  if (code) {
    if (error) *error = QStringLiteral("cannot save %1: %2").arg(target, QString::fromStdString(code.message()));
    return false;
  }
  FPath.clear();
  return true;
}

void TPartFile::Discard() {
  if (FFile.isOpen()) FFile.close();
  if (!FPath.isEmpty()) QFile::remove(FPath);
  FPath.clear();
}

}  // namespace velloran
