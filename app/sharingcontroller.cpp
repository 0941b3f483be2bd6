/*
 * Lists the remote profiles whose text starts with the app's prefix, verified ones first, and
 * labels each row with its display name, fingerprint and whether it is verified. Each unverified
 * device is warned about through Notify right away, once per fingerprint. Each send is recorded
 * under the id the profile returns, so its progress and outcome can be reported with the peer's
 * name. ReceiveQuestion builds the question text from a file name and the sender taken from a
 * description.
 */
#include "sharingcontroller.h"

#include "peernames.h"

namespace velloran {

namespace {
const QString kProfilePrefix = QStringLiteral("Velloran1");

int Percent(qint64 done, qint64 total) { return total > 0 ? static_cast<int>(done * 100 / total) : 100; }
}  // namespace

bool TSharingController::Verified(const TTetheringProfileInfo& profile) {
  // The user name in the profile text must equal UserName exactly, with no cutting.
  return profile.Trust == lan::TPeerTrust::Known && ProfileUserName(profile.ProfileText) == profile.UserName;
}

// Verified peers first: a new device under a known name is never the peer preselected.
QStringList TSharingController::RefreshPeers() {
  // Only the rows are cleared; no label list is kept here.
  FPeerRows.clear();
  TTetheringProfileInfoList unverified;
  for (const TTetheringProfileInfo& profile : FManager.RemoteProfiles()) {
    if (!profile.ProfileText.startsWith(kProfilePrefix)) continue;
    (Verified(profile) ? FPeerRows : unverified) << profile;
  }
  FPeerRows << unverified;
  QStringList texts;
  for (const TTetheringProfileInfo& profile : FPeerRows) texts << profile.ProfileText;
  QStringList names = PeerDisplayNames(texts);
  for (qsizetype i = 0; i < names.size(); ++i) {
    const TTetheringProfileInfo& profile = FPeerRows[i];
    names[i] = PeerListLabel(names[i], profile.Fingerprint, Verified(profile));
    // The notice is shown at once through Notify, in the middle of the refresh.
    if (!Verified(profile) && !FWarned.contains(profile.Fingerprint) && Notify) {
      FWarned.insert(profile.Fingerprint);
      Notify(QStringLiteral("A new device calls itself ") + profile.UserName + QStringLiteral(" (key ") +
             profile.Fingerprint + QStringLiteral("): it is not the device paired under that name before. It is listed "
                                                  "as not verified; send to it only if you know it."));
    }
  }
  return names;
}

const TTetheringProfileInfo* TSharingController::Peer(int row) const {
  if (row < 0 || row >= FPeerRows.size()) return nullptr;
  return &FPeerRows[row];
}

qint64 TSharingController::SendFile(const TTetheringProfileInfo& peer, const QString& peerName,
                                    const QString& description, const QString& fileName, const QString& path) {
  Status(QStringLiteral("Sending File - ") + fileName + QStringLiteral(" sent to ") + peerName);
  const qint64 id = FProfile.SendFile(peer, description, path);
  FSends[id] = {QStringLiteral("File - ") + fileName, peerName, true};
  return id;
}

qint64 TSharingController::SendPicture(const TTetheringProfileInfo& peer, const QString& peerName,
                                       const QString& description, const QByteArray& png) {
  const qint64 id = FProfile.SendBytes(peer, description, png);
  FSends[id] = {QStringLiteral("Picture"), peerName, false};
  return id;
}

void TSharingController::SendProgress(qint64 sendId, qint64 done, qint64 total) {
  const auto send = FSends.find(sendId);
  if (send == FSends.end() || !send->second.IsFile) return;
  Status(QStringLiteral("Sending ") + send->second.What + QStringLiteral(" to ") + send->second.Peer +
         QStringLiteral(" - %1 %").arg(Percent(done, total)));
}

void TSharingController::SendFinished(qint64 sendId, bool ok, const QString& error) {
  const auto send = FSends.find(sendId);
  if (send == FSends.end()) return;
  const TSendInfo info = send->second;
  FSends.erase(send);
  // A failure reads "<what> was not sent to <peer>: <error>", with the error as given, even when
  // it is empty.
  const QString text = ok ? info.What + QStringLiteral(" sent to ") + info.Peer
                          : info.What + QStringLiteral(" was not sent to ") + info.Peer + QStringLiteral(": ") + error;
  Status(text);
  if ((info.IsFile || !ok) && Notify) Notify(text);
}

QString TSharingController::ReceiveQuestion(const QString& fileName, const QString& description) {
  // The sender shown is taken from the description's text.
  return QStringLiteral("File - ") + fileName + QStringLiteral(" sent from ") + SenderOfDescription(description) +
         QStringLiteral(" ?");
}

}  // namespace velloran
