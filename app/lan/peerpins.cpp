/*
 * Loads name-to-public-key pins from a JSON file in the folder into a map, answers trust questions
 * from that map, and rewrites the whole file through QSaveFile whenever Review pins a new name. A
 * file that cannot be opened or parsed clears the map and turns saving off, so the bad file stays
 * as it was.
 */
#include "peerpins.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <algorithm>

#include "failuretext.h"
#include "localkey.h"

namespace velloran::lan {

TPeerPins::TPeerPins(QString folder, QString* error) : FFolder(std::move(folder)) {
  if (FFolder.isEmpty()) return;
  QFile file(QDir(FFolder).filePath(kPeerPinsFile));
  if (!file.exists()) return;
  // Any failure discards every pin read so far, so a partly valid file never yields a partial
  // list.
  const auto fail = [&](const QString& why) {
    FWritable = false;
    FPins.clear();
    if (error) *error = file.fileName() + QStringLiteral(": ") + why;
  };
  if (!file.open(QIODevice::ReadOnly)) {
    fail(lan::FileFailureText(file));
    return;
  }
  const QJsonDocument document = QJsonDocument::fromJson(file.read(4 * 1024 * 1024));
  if (!document.isObject()) {
    fail(QStringLiteral("not a peer list of this program"));
    return;
  }
  // A missing "peers" key or a value that is not an array gives an empty array, and so no pins.
  for (const QJsonValue& entry : document.object().value(QStringLiteral("peers")).toArray()) {
    const QString name = entry.toObject().value(QStringLiteral("name")).toString();
    const QByteArray key = QByteArray::fromHex(entry.toObject().value(QStringLiteral("key")).toString().toLatin1());
    if (name.isEmpty() || key.size() != kPublicKeyBytes) {
    fail(QStringLiteral("malformed entry"));
    return;
  }
    // emplace keeps the first key when a name repeats in the file.
    FPins.emplace(name, key);
  }
}

TPeerTrust TPeerPins::Review(const QString& name, const QByteArray& publicKey) {
  const auto pinned = FPins.find(name);
  // First contact pins the key and counts as Known; after that, only a byte-for-byte match is
  // Known. The result does not depend on whether Save succeeds.
  if (pinned != FPins.end()) return pinned->second == publicKey ? TPeerTrust::Known : TPeerTrust::NewDevice;
  FPins.emplace(name, publicKey);
  Save();
  return TPeerTrust::Known;
}

bool TPeerPins::HoldsKey(const QByteArray& publicKey) const {
  return !publicKey.isEmpty() &&
         std::any_of(FPins.cbegin(), FPins.cend(), [&](const auto& pin) { return pin.second == publicKey; });
}

bool TPeerPins::Save() {
  // Without a folder, or after a load failure, pins live only in memory.
  if (FFolder.isEmpty() || !FWritable) return false;
  QJsonArray peers;
  for (const auto& [name, key] : FPins) {
    peers.append(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("key"), QString::fromLatin1(key.toHex())}});
  }
  QSaveFile file(QDir(FFolder).filePath(kPeerPinsFile));
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  file.write(QJsonDocument(QJsonObject{{QStringLiteral("peers"), peers}}).toJson());
  // QSaveFile replaces the file only on a successful commit, so a failed write leaves the previous
  // list.
  return file.commit();
}

}  // namespace velloran::lan
