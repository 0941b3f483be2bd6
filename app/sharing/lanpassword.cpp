/*
 * Reads, judges and writes the file that holds the LAN password. ReadLanPassword falls back to the
 * default, with a reason, when the file cannot be opened, runs past 1024 bytes, is not valid
 * UTF-8, is empty or holds a control character; a missing file gives the default with no reason.
 * WriteLanPassword keeps a file only for a password other than the default and removes it for the
 * default, so a missing file always means the default. The write goes through QSaveFile, so a
 * reader finds either the old contents or the whole new password.
 */
#include "lanpassword.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include "failuretext.h"

namespace velloran {

namespace {

constexpr qint64 kMaxPasswordBytes = 1024;
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Any control character makes the text unusable, so a file holding "secret" plus a trailing
// newline, as many editors save it, is refused.
bool IsUsablePassword(const QString& text) {
  if (text.isEmpty()) return false;
  for (const QChar c : text)
    if (c.category() == QChar::Other_Control) return false;
  return true;
}

}  // namespace

TStoredLanPassword ReadLanPassword(const QString& path, const QString& defaultPassword) {
  QFile file(path);
  // A missing file is the normal state for the default, so the Problem stays empty.
  if (!file.exists()) return {defaultPassword, {}};
  if (!file.open(QIODevice::ReadOnly)) return {defaultPassword, lan::FileFailureText(file)};
  // One byte more than the limit is read, so getting 1025 bytes back shows the file is too long
  // without reading all of it.
  const QByteArray bytes = file.read(kMaxPasswordBytes + 1);
  QStringDecoder decoder(QStringDecoder::Utf8);
  const QString text = decoder(bytes);
  // hasError catches invalid UTF-8 that the decoder would otherwise turn silently into replacement
  // characters.
  if (bytes.size() > kMaxPasswordBytes || decoder.hasError() || !IsUsablePassword(text))
    return {defaultPassword, QStringLiteral("not a password of this program")};
  return {text, {}};
}

QString WeakLanPasswordWarning(const QString& password, const QString& defaultPassword) {
  // Length is counted in code points, so a character outside the BMP counts once; the default is
  // warned about however long it is.
  if (password != defaultPassword && password.toUcs4().size() >= kGoodPasswordChars) return {};
  const QString what =
      password == defaultPassword ? QStringLiteral("Default password") : QStringLiteral("Short password");
  return what + QStringLiteral(": anyone on the network can pair. Use a longer one, %1 characters or more.")
                    .arg(kGoodPasswordChars);
}

bool WriteLanPassword(const QString& path, const QString& password, const QString& defaultPassword, QString* error) {
  // Removing a file that is not there counts as success.
  if (password == defaultPassword) {
    QFile file(path);
    if (!file.exists() || file.remove()) return true;
    if (error) *error = lan::FileFailureText(file);
    return false;
  }
  QSaveFile file(path);
  const QByteArray bytes = password.toUtf8();
  // The temporary file is owner-only before the password goes in.
  const bool ok = file.open(QIODevice::WriteOnly) && file.setPermissions(kOwnerOnly) &&
                  file.write(bytes) == bytes.size() && file.commit() && QFile::setPermissions(path, kOwnerOnly);
  // When any step fails, commit is never reached and QSaveFile drops its temporary file, so the
  // old password file stays as it was.
  if (!ok && error) *error = lan::FileFailureText(file);
  return ok;
}

}  // namespace velloran
