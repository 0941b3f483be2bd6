#pragma once
// TSharingController: the LAN sharing logic apart from the window: the peers listed and which
// profile each row stands for, the sends under way and what the user reads about them, and
// the question asked before a received file is saved.
#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <map>
#include <memory>

#include "peernames.h"
#include "tetheringappprofile.h"
#include "tetheringmanager.h"

namespace velloran {

class IDialogs;

class TSharingController {
 public:
  TSharingController(TTetheringManager& manager, TTetheringAppProfile& profile)
      : FManager(manager), FProfile(profile) {}

  // The status line and the notices the window shows.
  std::function<void(const QString&)> ShowStatus;
  std::function<void(const QString&)> Notify;

  // Peers: the remote profiles of our kind, in row order, and the rows to list them by
  // (name, key fingerprint, and a warning for a new device under a known name, or one
  // that looks like it). The notices about new devices wait for ShowPeerNotices.
  QStringList RefreshPeers();
  // Shows the notices the refreshes collected. A notice serves events while it is open,
  // which may refresh the peers: call it once done with the rows, and hold none of them
  // across it.
  void ShowPeerNotices();
  void ClearPeers() {
    FPeerRows.clear();
    FPeerLabels.clear();
  }
  const TTetheringProfileInfoList& Peers() const { return FPeerRows; }
  const QList<TPeerLabel>& Labels() const { return FPeerLabels; }
  const TTetheringProfileInfo* Peer(int row) const;
  // The row to select after a refresh: that of the peer selected before while it is
  // listed, else the first verified peer's; -1 when there is none, since an unverified
  // device is only ever chosen by the user.
  int RowToSelect(const QUuid& managerId, const QUuid& profileId) const;

  // Starts a send to the peer of row (listed as peerName); the outcome is reported when it
  // ends. The file is read in pieces as the connection takes them.
  qint64 SendFile(const TTetheringProfileInfo& peer, const QString& peerName, const QString& description,
                  const QString& fileName, const QString& path);
  qint64 SendPicture(const TTetheringProfileInfo& peer, const QString& peerName, const QString& description,
                     const QByteArray& png);
  void SendProgress(qint64 sendId, qint64 done, qint64 total);
  void SendFinished(qint64 sendId, bool ok, const QString& error);

  // What the receive question tells.
  struct TReceiveQuestion {
    QString FileName;     // the plain name it would be saved under
    QString Sender;       // the user name the sender's connection proved
    QString Fingerprint;  // the short fingerprint of the sender's key
    qint64 Size = 0;
    QString Folder;  // where it would be saved
    bool NameTaken = false;
    QString KeepBothName;  // the name Keep both saves under when the name is taken
  };
  // "File - <name> (<size>) sent from <sender> ?", and what each answer does when the
  // name is taken. Sender text is shown cleaned and bounded.
  static QString ReceiveQuestion(const TReceiveQuestion& question);
  // Yes saves a file whose name is free. A taken name is asked about with Replace, Keep
  // both (the new file as KeepBothName) and Refuse; No, Refuse and closing the question
  // keep nothing.
  enum class TReceiveAnswer { Save, Replace, KeepBoth, Refuse };
  static TReceiveAnswer AskReceive(IDialogs& dialogs, const TReceiveQuestion& question);

  // The window shows the question and gives the answer (AskReceive over its dialogs).
  std::function<TReceiveAnswer(const TReceiveQuestion&)> ShowReceiveQuestion;
  // A received file was saved at path; the window plays it.
  std::function<void(const QString&)> OpenReceived;

  // Received files are asked about one at a time: ReceiveFile runs for each, and files
  // that arrive meanwhile wait, their bytes on disk, until it returned.
  void FileReceived(std::shared_ptr<TRemoteResource> resource);
  int FilesWaiting() const { return int(FWaitingFiles.size()); }
  // "File" + name + " - " + sender: asks about the file and saves it into the receive
  // folder as answered, or declines it; a save that fails is a notice.
  void ReceiveFile(TRemoteResource& resource);
  // The question about fileName arriving into folder from resource's sender.
  static TReceiveQuestion QuestionFor(const TRemoteResource& resource, const QString& fileName, const QString& folder);

 private:
  struct TSendInfo {
    QString What;  // "File - clip.mp4" or "Picture"
    QString Peer;  // the peer row's text
    bool IsFile = false;
  };
  static bool Verified(const TTetheringProfileInfo& profile);
  static QString RowName(const QString& displayName, const TTetheringProfileInfo& profile);
  void Status(const QString& text) const {
    if (ShowStatus) ShowStatus(text);
  }

  TTetheringManager& FManager;
  TTetheringAppProfile& FProfile;
  TTetheringProfileInfoList FPeerRows;
  QList<TPeerLabel> FPeerLabels;  // one per row
  std::map<qint64, TSendInfo> FSends;
  std::deque<std::shared_ptr<TRemoteResource>> FWaitingFiles;
  bool FAsking = false;
  QSet<QString> FWarned;     // fingerprints of new devices already told about
  QStringList FPeerNotices;  // collected by RefreshPeers, not shown yet
};

}  // namespace velloran
