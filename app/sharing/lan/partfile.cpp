/*
 * Writes a received file through POSIX calls relative to a folder descriptor opened in Create.
 * Create picks a random hidden name with O_EXCL, Write appends, Finish closes, and CommitAs moves
 * the entry into the target folder, replacing or under the first free numbered name. Until
 * CommitAs succeeds, Discard, also run by the destructor and by a new Create, unlinks the hidden
 * file. Failures are errno values that FailureText turns into user text.
 */
#include "partfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace velloran {

namespace {

constexpr int kMaxNumberedNames = 1000;

// encodeName gives the bytes the file system expects for the name.
QByteArray Native(const QString& name) { return QFile::encodeName(name); }

// O_DIRECTORY makes a path that is not a folder fail with ENOTDIR; O_CLOEXEC keeps the descriptor
// from child processes.
int OpenFolder(const QString& folder) { return ::open(Native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Moves an entry between folders without replacing an existing one: EEXIST when taken.
int MoveNoReplace(int fromDir, const QByteArray& from, int toDir, const QByteArray& to) {
  // RENAME_NOREPLACE makes the kernel refuse a taken name atomically, so no existing file is
  // overwritten between a check and the move.
  if (::renameat2(fromDir, from.constData(), toDir, to.constData(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL or ENOSYS mean the flag or call is unsupported; any other error, EEXIST included, goes
  // back to the caller.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // The file system has no such rename: a hard link fails on a taken name as well.
  if (::linkat(fromDir, from.constData(), toDir, to.constData(), 0) != 0) return errno;
  ::unlinkat(fromDir, from.constData(), 0);
  return 0;
}

}  // namespace

TPartFile::~TPartFile() {
  Discard();
  CloseFd(FDir);
}

QString TPartFile::FailureText(int error, const QString& folder) {
  const QString where = QDir::toNativeSeparators(folder);
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return QStringLiteral("not enough space in %1").arg(where);
    case EACCES:
    case EPERM:
    case EROFS: return QStringLiteral("no permission to write in %1").arg(where);
    case ENOENT:
    case ENOTDIR: return QStringLiteral("the receive folder %1 does not exist").arg(where);
    default: return QStringLiteral("cannot write in %1: %2").arg(where, QString::fromLocal8Bit(std::strerror(error)));
  }
}

bool TPartFile::Fail(int error, QString* message) {
  if (message) *message = FailureText(error, FFolder);
  return false;
}

bool TPartFile::Create(const QString& folder, QString* error) {
  // Any earlier file is dropped and its folder descriptor closed, so one object can be reused.
  Discard();
  CloseFd(FDir);
  FFolder = folder;
  // An empty folder is reported as a missing one.
  if (folder.isEmpty()) return Fail(ENOENT, error);
  FDir = OpenFolder(folder);
  if (FDir < 0) return Fail(errno, error);
  for (int attempt = 0; attempt < 8; ++attempt) {
    const QString name =
        QStringLiteral(".velloran-%1.part").arg(QRandomGenerator::system()->generate64(), 16, 16, QChar(u'0'));
    FFile = ::openat(FDir, Native(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (FFile >= 0) {
      FName = name;
      return true;
    }
    if (errno != EEXIST) break;
  }
  return Fail(errno, error);
}

bool TPartFile::Write(const char* data, qint64 size, QString* error) {
  if (FFile < 0) return Fail(EBADF, error);
  while (size > 0) {
    const ssize_t written = ::write(FFile, data, size_t(size));
    if (written < 0 && errno == EINTR) continue;
    // A write of zero bytes for a non-empty buffer is reported as lack of space.
    if (written <= 0) return Fail(written < 0 ? errno : ENOSPC, error);
    data += written;
    size -= written;
  }
  return true;
}

bool TPartFile::Finish(QString* error) {
  // Already closed: success only while the hidden file still exists, so a second Finish is
  // harmless.
  if (FFile < 0) return Exists();
  const int result = ::close(FFile);
  FFile = -1;
  // FFile is reset before the result is checked, so a failed close is reported once and not
  // retried.
  return result == 0 || Fail(errno, error);
}

QString TPartFile::Path() const { return FName.isEmpty() ? QString() : QDir(FFolder).filePath(FName); }

bool TPartFile::CommitAs(const QString& folder, const QString& fileName, TNameClash clash, QString* savedName,
                         QString* error) {
  if (!Exists()) return Fail(ENOENT, error);
  // The file is closed before the move, so a close error stops the commit while the file is still
  // hidden.
  if (!Finish(error)) return false;
  int toDir = OpenFolder(folder);
  if (toDir < 0) {
    if (error) *error = FailureText(errno, folder);
    return false;
  }
  const QByteArray from = Native(FName);
  QString target = fileName;
  int result = 0;
  if (clash == TNameClash::Replace) {
    // rename replaces the entry itself; a link of that name is not followed.
    result = ::renameat(FDir, from.constData(), toDir, Native(target).constData()) == 0 ? 0 : errno;
  } else {
    result = EEXIST;
    // Tries fileName itself (n = 1), then "name (2).ext" and so on up to kMaxNumberedNames,
    // stopping at the first free name or at any error other than EEXIST.
    for (int n = 1; result == EEXIST && n <= kMaxNumberedNames; ++n) {
      target = NumberedName(fileName, n);
      result = MoveNoReplace(FDir, from, toDir, Native(target));
    }
  }
  CloseFd(toDir);
  if (result != 0) {
    if (error) {
      *error = result == EISDIR || result == EEXIST ? QStringLiteral("%1 is taken by a folder").arg(fileName)
                                                    : FailureText(result, folder);
    }
    return false;
  }
  // Clearing the name marks the file committed, so Discard and the destructor no longer unlink it.
  FName.clear();
  CloseFd(FDir);
  if (savedName) *savedName = target;
  return true;
}

void TPartFile::Discard() {
  CloseFd(FFile);
  // Unlinks through the folder descriptor, so the removal stays in the same folder even if its
  // path was renamed meanwhile.
  if (!FName.isEmpty() && FDir >= 0) ::unlinkat(FDir, Native(FName).constData(), 0);
  FName.clear();
}

bool TPartFile::NameTaken(const QString& folder, const QString& fileName) {
  int dir = OpenFolder(folder);
  // A folder that cannot be opened reports the name as free.
  if (dir < 0) return false;
  struct stat info {};
  // AT_SYMLINK_NOFOLLOW makes a link, even a dangling one, count as taken.
  const bool taken = ::fstatat(dir, Native(fileName).constData(), &info, AT_SYMLINK_NOFOLLOW) == 0;
  CloseFd(dir);
  return taken;
}

QString TPartFile::NumberedName(const QString& fileName, int n) {
  if (n < 2) return fileName;
  // The extension is what follows the last dot, unless the name starts with it.
  const qsizetype dot = fileName.lastIndexOf(u'.');
  // "photo.jpg" with 3 gives "photo (3).jpg", ".bashrc" gives ".bashrc (3)" and "archive.tar.gz"
  // gives "archive.tar (3).gz".
  const qsizetype split = dot > 0 ? dot : fileName.size();
  return fileName.left(split) + QStringLiteral(" (%1)").arg(n) + fileName.mid(split);
}

}  // namespace velloran
