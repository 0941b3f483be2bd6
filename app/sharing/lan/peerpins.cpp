/*
 * Keeps the trust-on-first-use list of peer keys. The constructor reads the folder's JSON through
 * Load, which builds each valid entry with Pin. A damaged file is renamed by SetAside and
 * rewritten from its good entries by Save. Review matches an arriving name and key against the
 * pins by skeleton and pins a skeleton it has not seen before at once. Once FWritable is cleared
 * by a failed open or rename, Save writes nothing, so the pins last only for the run.
 */
#include "peerpins.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <algorithm>

#include "failuretext.h"
#include "localkey.h"
#include "lookalike.h"

namespace velloran::lan {

namespace {

// Reading stops one byte past this cap, so Load can tell an oversized file from one that fits
// exactly.
constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

// The key of an entry: exactly 64 hex digits; empty when it is not.
QByteArray KeyOf(const QJsonValue& value) {
  const QString hex = value.toString();
  const bool digits = std::all_of(hex.cbegin(), hex.cend(), [](QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
  });
  // An empty result marks rejection, since a valid key decodes to kPublicKeyBytes bytes.
  if (hex.size() != 2 * kPublicKeyBytes || !digits) return {};
  return QByteArray::fromHex(hex.toLatin1());
}

// Moves the file to a free name beside it ("<name>.damaged-<time>"), never over another;
// the new name, or "" when it could not be moved.
QString SetAside(const QString& path) {
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QString kept = path + QStringLiteral(".damaged-") + stamp;
  // On a clash the name gains a counter from 2 up, so an earlier set-aside copy from the same
  // second is never overwritten.
  for (int n = 2; QFileInfo::exists(kept); ++n) kept = path + QStringLiteral(".damaged-%1-%2").arg(stamp).arg(n);
  return QFile::rename(path, kept) ? kept : QString();
}

}  // namespace

TPeerPins::TPeerPins(QString folder, QString* report) : FFolder(std::move(folder)) {
  if (FFolder.isEmpty()) return;
  QFile file(QDir(FFolder).filePath(kPeerPinsFile));
  if (!file.exists()) return;
  const auto tell = [&](const QString& what) {
    if (report) *report = file.fileName() + QStringLiteral(": ") + what;
  };
  if (!file.open(QIODevice::ReadOnly)) {
    FWritable = false;
    tell(FileFailureText(file) + QStringLiteral("; paired devices are remembered for this run only"));
    return;
  }
  // Load gives -1 for text that is not a peer list, and otherwise the number of bad entries; 0
  // leaves the file as it is.
  const int damaged = Load(file.read(kMaxFileBytes + 1));
  file.close();
  if (damaged == 0) return;
  const QString kept = SetAside(file.fileName());
  if (kept.isEmpty()) {
    FWritable = false;
    tell(QStringLiteral("damaged, and it could not be set aside; paired devices are remembered for this run only"));
    return;
  }
  // Runs only after the damaged file was moved away, so its text is kept beside the rewritten
  // list.
  Save();
  const QString aside = QStringLiteral("set aside as ") + QFileInfo(kept).fileName();
  tell(damaged < 0
           ? QStringLiteral("not a peer list of this program; ") + aside
           : QStringLiteral("%1 damaged entries; %2, the %3 good ones kept").arg(damaged).arg(aside).arg(FPins.size()));
}

// Takes the good entries of the file's text; the number of bad ones, or -1 when the text
// is not a peer list at all.
int TPeerPins::Load(const QByteArray& text) {
  const QJsonDocument document = QJsonDocument::fromJson(text);
  const QJsonValue peers = document.object().value(QStringLiteral("peers"));
  if (text.size() > kMaxFileBytes || !document.isObject() || !peers.isArray()) return -1;
  int damaged = 0;
  for (const QJsonValue& entry : peers.toArray()) {
    const QJsonValue name = entry.toObject().value(QStringLiteral("name"));
    const QByteArray key = KeyOf(entry.toObject().value(QStringLiteral("key")));
    // An entry that is not an object yields undefined values here, so it counts as damaged instead
    // of ending the load.
    if (!name.isString() || key.isEmpty()) {
      ++damaged;
      continue;
    }
    FPins.push_back(Pin(name.toString(), key));
  }
  return damaged;
}

// A peer without a visible user name is seen by its key's fingerprint.
TPeerPins::TPin TPeerPins::Pin(const QString& name, const QByteArray& key) {
  const bool unnamed = SeenName(name).isEmpty();
  return {name, key, NameSkeleton(unnamed ? Fingerprint(key) : name)};
}

TPeerTrust TPeerPins::Review(const QString& name, const QByteArray& publicKey) {
  TPin seen = Pin(name, publicKey);
  bool pinned = false;
  // Every pin is checked. A pin with this skeleton but another key makes the peer a new device,
  // even when another matching pin holds this key.
  for (const TPin& pin : FPins) {
    if (pin.Skeleton != seen.Skeleton) continue;
    if (pin.Key != publicKey) return TPeerTrust::NewDevice;
    pinned = true;
  }
  // Save's result is ignored, so a new pin still holds for the run when writing fails.
  if (!pinned) {
    FPins.push_back(std::move(seen));
    Save();
  }
  return TPeerTrust::Known;
}

bool TPeerPins::Contains(const QString& name) const {
  const QString skeleton = NameSkeleton(name);
  return !skeleton.isEmpty() &&
         std::any_of(FPins.cbegin(), FPins.cend(), [&](const TPin& pin) { return pin.Skeleton == skeleton; });
}

bool TPeerPins::HoldsKey(const QByteArray& publicKey) const {
  return !publicKey.isEmpty() &&
         std::any_of(FPins.cbegin(), FPins.cend(), [&](const TPin& pin) { return pin.Key == publicKey; });
}

bool TPeerPins::Save() {
  if (FFolder.isEmpty() || !FWritable) return false;
  QJsonArray peers;
  for (const TPin& pin : FPins) {
    peers.append(
        QJsonObject{{QStringLiteral("name"), pin.Name}, {QStringLiteral("key"), QString::fromLatin1(pin.Key.toHex())}});
  }
  QSaveFile file(QDir(FFolder).filePath(kPeerPinsFile));
  if (!file.open(QIODevice::WriteOnly)) return false;
  // The temporary file is limited to its owner before any key is written; commit then replaces the
  // old list in one step.
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  file.write(QJsonDocument(QJsonObject{{QStringLiteral("peers"), peers}}).toJson());
  return file.commit();
}

}  // namespace velloran::lan
