#pragma once
// The public keys of peers met before, by user name (trust on first use). Kept in the
// data folder as LanPeers.json (mode 0600); without a folder they last for the run.
#include <QByteArray>
#include <QString>
#include <map>

namespace velloran::lan {

inline const QString kPeerPinsFile = QStringLiteral("LanPeers.json");

enum class TPeerTrust {
  // The key pinned to the name (pinned now when the name was new).
  Known,
  // A different key under a pinned name: a new, unverified device.
  NewDevice,
};

class TPeerPins {
 public:
  // Reads the folder's pins; a missing file is an empty list. A malformed file is left
  // untouched (and not written over) with the reason in error.
  explicit TPeerPins(QString folder = {}, QString* error = nullptr);

  // Pins the key when the name is new; otherwise tells whether it is the pinned key.
  TPeerTrust Review(const QString& name, const QByteArray& publicKey);
  bool Contains(const QString& name) const { return FPins.count(name) > 0; }
  // Whether the key is pinned to any name.
  bool HoldsKey(const QByteArray& publicKey) const;

 private:
  bool Save();
  QString FFolder;
  bool FWritable = true;
  std::map<QString, QByteArray> FPins;
};

}  // namespace velloran::lan
