#pragma once
// The public keys of peers met before, by the name they are seen by (trust on first use):
// the user name as it looks (see lookalike.h), or the key's fingerprint for a peer without
// one. Kept in the data folder as LanPeers.json (mode 0600); without a folder they last for
// the run.
#include <QByteArray>
#include <QString>
#include <vector>

namespace velloran::lan {

inline const QString kPeerPinsFile = QStringLiteral("LanPeers.json");

enum class TPeerTrust {
  // The key pinned to the name (pinned now when the name was new).
  Known,
  // A different key under a pinned name, or under one that looks the same: a new,
  // unverified device.
  NewDevice,
};

class TPeerPins {
 public:
  // Reads the folder's pins; a missing file is an empty list. A damaged file is set aside
  // as "LanPeers.json.damaged-<time>" and its good entries are kept and written anew; an
  // unreadable one is left as it is and the pins last for the run. report says what
  // happened in either case.
  explicit TPeerPins(QString folder = {}, QString* report = nullptr);

  // Pins the key when the name is new; otherwise tells whether it is the pinned key.
  TPeerTrust Review(const QString& name, const QByteArray& publicKey);
  // Whether a peer seen by that user name is pinned.
  bool Contains(const QString& name) const;
  // Whether the key is pinned to any name.
  bool HoldsKey(const QByteArray& publicKey) const;

 private:
  struct TPin {
    QString Name;  // as the peer sent it; empty for a peer without a user name
    QByteArray Key;
    QString Skeleton;  // what it is compared by
  };
  static TPin Pin(const QString& name, const QByteArray& key);
  int Load(const QByteArray& text);
  bool Save();
  QString FFolder;
  bool FWritable = true;
  std::vector<TPin> FPins;
};

}  // namespace velloran::lan
