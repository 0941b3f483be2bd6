/*
 * Turns a name sent by a peer into a bare file name, and then into a path inside the receive
 * folder. SafeReceivedFileName strips control characters, directories, drives and trailing dots.
 * ReceivedFilePath joins the result to the folder and rejects any path whose parent is not that
 * folder.
 */
#include "receivedfilename.h"

#include <QDir>
#include <QFileInfo>

namespace velloran {

namespace {

QString WithoutControlCharacters(const QString& text) {
  QString result;
  result.reserve(text.size());
  for (const QChar c : text) {
    const auto category = c.category();
    if (category == QChar::Other_Control || category == QChar::Other_Format || category == QChar::Separator_Line ||
        category == QChar::Separator_Paragraph) {
      continue;
    }
    result.append(c);
  }
  return result;
}

}  // namespace

QString SafeReceivedFileName(const QString& name) {
  QString plain = WithoutControlCharacters(name);
  // Both kinds of separator are cut on every platform; with neither present lastIndexOf gives -1,
  // and mid(0) keeps the whole name.
  const qsizetype lastSeparator = std::max(plain.lastIndexOf(u'/'), plain.lastIndexOf(u'\\'));
  plain = plain.mid(lastSeparator + 1);
  // A drive ("C:x") or a stream name ("x:y") ends at the last colon.
  plain = plain.mid(plain.lastIndexOf(u':') + 1).trimmed();
  if (plain.isEmpty() || plain == QStringLiteral(".") || plain == QStringLiteral("..")) return {};
  // Trailing dots and blanks vanish on some file systems, turning "..." into "..".
  while (plain.endsWith(u'.') || plain.endsWith(u' ')) plain.chop(1);
  if (plain.isEmpty()) return {};
  return plain;
}

QString ReceivedFilePath(const QString& folder, const QString& name) {
  const QString safe = SafeReceivedFileName(name);
  if (safe.isEmpty() || folder.isEmpty()) return {};
  const QString base = QDir::cleanPath(QDir(folder).absolutePath());
  const QString path = QDir::cleanPath(base + u'/' + safe);
  // Compares the parent of the cleaned path with the cleaned folder itself, so a path is accepted
  // only when it sits directly inside folder.
  if (QFileInfo(path).absolutePath() != base) return {};
  return path;
}

}  // namespace velloran
