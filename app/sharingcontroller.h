#pragma once
// TSharingController: the LAN sharing logic apart from the window: the peers listed and which
// profile each row stands for, the sends under way and what the user reads about them, and
// the question asked before a received file is saved.
#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>

#include "tetheringappprofile.h"
#include "tetheringmanager.h"

namespace velloran {

class TSharingController {
 public:
  TSharingController(TTetheringManager& manager, TTetheringAppProfile& profile)
      : FManager(manager), FProfile(profile) {}

  // The status line and the notices the window shows.
  std::function<void(const QString&)> ShowStatus;
  std::function<void(const QString&)> Notify;

  // Peers: the remote profiles of our kind, in row order, and the rows to list them by
  // (name, key fingerprint, and a warning for a new device under a known name).
  QStringList RefreshPeers();
  void ClearPeers() { FPeerRows.clear(); }
  const TTetheringProfileInfoList& Peers() const { return FPeerRows; }
  const TTetheringProfileInfo* Peer(int row) const;

  // Starts a send to the peer of row (listed as peerName); the outcome is reported when it
  // ends. The file is read in pieces as the connection takes them.
  qint64 SendFile(const TTetheringProfileInfo& peer, const QString& peerName, const QString& description,
                  const QString& fileName, const QString& path);
  qint64 SendPicture(const TTetheringProfileInfo& peer, const QString& peerName, const QString& description,
                     const QByteArray& png);
  void SendProgress(qint64 sendId, qint64 done, qint64 total);
  void SendFinished(qint64 sendId, bool ok, const QString& error);

  // "File - <name> sent from <sender> ?" for a received file's description.
  static QString ReceiveQuestion(const QString& fileName, const QString& description);

 private:
  struct TSendInfo {
    QString What;  // "File - clip.mp4" or "Picture"
    QString Peer;  // the peer row's text
    bool IsFile = false;
  };
  static bool Verified(const TTetheringProfileInfo& profile);
  void Status(const QString& text) const {
    if (ShowStatus) ShowStatus(text);
  }

  TTetheringManager& FManager;
  TTetheringAppProfile& FProfile;
  TTetheringProfileInfoList FPeerRows;
  std::map<qint64, TSendInfo> FSends;
  QSet<QString> FWarned;  // fingerprints of new devices already told about
};

}  // namespace velloran
