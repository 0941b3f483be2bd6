/*
 * Keeps the LAN sharing state that the window does not hold. It lists the remote profiles whose
 * text starts with the app's prefix, verified ones first, with one label per row, and collects
 * new-device notices for ShowPeerNotices to show later. Each send is recorded under the id the
 * profile returns, so its progress and its end can be reported with the peer and what was sent.
 * Received files go through FileReceived, which asks about one file at a time and parks the rest
 * on disk; ReceiveFile parses the description, builds the question, and then saves or declines the
 * file by the answer. Each window callback (ShowStatus, Notify, ShowReceiveQuestion, OpenReceived)
 * is checked before it is called.
 */
#include "sharingcontroller.h"

#include <QDir>
#include <QLocale>
#include <utility>

#include "appstrings.h"
#include "dialogs.h"
#include "lanprotocol.h"
#include "lookalike.h"
#include "partfile.h"
#include "peernames.h"
#include "receivedfilename.h"
#include "remoteresource.h"
#include "sendertext.h"

namespace velloran {

namespace {
// Only profiles whose text begins with this are listed; RefreshPeers skips every other profile on
// the network.
const QString kProfilePrefix = QStringLiteral("Velloran1");

// A whole percent, rounded down: 512 of 2048 bytes gives 25, and a zero or negative total reads as
// 100.
int Percent(qint64 done, qint64 total) { return total > 0 ? static_cast<int>(done * 100 / total) : 100; }
}  // namespace

// The pairing carries the user name cut at lan::kMaxTextBytes; the profile text's name
// is compared in that form, so that a long name still matches.
bool TSharingController::Verified(const TTetheringProfileInfo& profile) {
  // Both must hold: the manager knows the key, and the name the profile text claims matches the
  // name the pairing carried.
  return profile.Trust == lan::TPeerTrust::Known &&
         lan::TextAsSent(ProfileUserName(profile.ProfileText)) == profile.UserName;
}

// A peer without a name the user can see is listed by its key's fingerprint alone.
QString TSharingController::RowName(const QString& displayName, const TTetheringProfileInfo& profile) {
  if (lan::SeenName(ProfileUserName(profile.ProfileText)).isEmpty()) return {};
  return ShownSenderText(displayName, kMaxShownNameChars);
}

// Verified peers first: a new device under a known name is never the peer preselected.
QStringList TSharingController::RefreshPeers() {
  // Rows and labels are both emptied, so the labels appended one per row below stay aligned with
  // FPeerRows by index.
  ClearPeers();
  TTetheringProfileInfoList unverified;
  for (const TTetheringProfileInfo& profile : FManager.RemoteProfiles()) {
    if (!profile.ProfileText.startsWith(kProfilePrefix)) continue;
    (Verified(profile) ? FPeerRows : unverified) << profile;
  }
  // Unverified profiles go after every verified one, and each group keeps the manager's order, so
  // row 0 is verified whenever any row is.
  FPeerRows << unverified;
  QStringList texts;
  for (const TTetheringProfileInfo& profile : FPeerRows) texts << profile.ProfileText;
  // Display names are worked out over all the texts at once and come back in the same order as the
  // rows.
  QStringList names = PeerDisplayNames(texts);
  for (qsizetype i = 0; i < names.size(); ++i) {
    const TTetheringProfileInfo& profile = FPeerRows[i];
    // The label is stored before names[i] is overwritten, because PeerListLabel reads the stored
    // label.
    FPeerLabels.append({RowName(names[i], profile), profile.Fingerprint, Verified(profile)});
    names[i] = PeerListLabel(FPeerLabels.last());
    // Each fingerprint is warned about only once, since nothing here clears FWarned. While Notify
    // is unset, nothing is collected or marked, so a later refresh can still warn.
    if (!Verified(profile) && !FWarned.contains(profile.Fingerprint) && Notify) {
      FWarned.insert(profile.Fingerprint);
      FPeerNotices << (QStringLiteral("A new device calls itself ") +
                       ShownSenderText(profile.UserName, kMaxShownNameChars) + QStringLiteral(" (key ") +
                       profile.Fingerprint +
                       QStringLiteral("): it is not the device paired under that name before. It is listed "
                                      "as not verified; send to it only if you know it."));
    }
  }
  return names;
}

void TSharingController::ShowPeerNotices() {
  // Taken first: a refresh while one is open collects anew, and shows its own.
  const QStringList notices = std::exchange(FPeerNotices, {});
  for (const QString& text : notices)
    if (const auto notify = Notify) notify(text);
}

void TSharingController::FileReceived(std::shared_ptr<TRemoteResource> resource) {
  // A question is open. A file that arrives through the event loop the question runs reaches this
  // branch.
  if (FAsking) {
    QString error;
    // The bytes are moved to the receive folder so the transfer need not wait for the user; if the
    // move fails, the file is declined with that error.
    if (!resource->MoveToDisk(FProfile.ReceiveFolder(), &error)) {
      resource->Decline(error);
      Status(QStringLiteral("A received file could not wait for its question: ") + error);
      return;
    }
    FWaitingFiles.push_back(std::move(resource));
    return;
  }
  FAsking = true;
  // The queue is drained in arrival order, so files queued while a question was open are asked
  // about before FAsking is cleared.
  for (;;) {
    ReceiveFile(*resource);
    // The handled resource is released before the next one is taken, so it is not kept alive
    // through the next question.
    resource.reset();
    if (FWaitingFiles.empty()) break;
    resource = std::move(FWaitingFiles.front());
    FWaitingFiles.pop_front();
  }
  FAsking = false;
}

const TTetheringProfileInfo* TSharingController::Peer(int row) const {
  if (row < 0 || row >= FPeerRows.size()) return nullptr;
  return &FPeerRows[row];
}

int TSharingController::RowToSelect(const QUuid& managerId, const QUuid& profileId) const {
  for (qsizetype row = 0; row < FPeerRows.size(); ++row) {
    const TTetheringProfileInfo& peer = FPeerRows[row];
    // A null manager id, as when nothing was selected before, matches no row.
    if (!managerId.isNull() && peer.ManagerIdentifier == managerId && peer.ProfileIdentifier == profileId)
      return int(row);
  }
  // Verified rows come first, so checking label 0 finds a verified peer if any is listed.
  return !FPeerLabels.isEmpty() && FPeerLabels.first().Verified ? 0 : -1;
}

qint64 TSharingController::SendFile(const TTetheringProfileInfo& peer, const QString& peerName,
                                    const QString& description, const QString& fileName, const QString& path) {
  Status(QStringLiteral("Sending File - ") + fileName + QStringLiteral(" sent to ") + peerName);
  // The returned id keys FSends; SendProgress and SendFinished look the send up by it.
  const qint64 id = FProfile.SendFile(peer, description, path);
  FSends[id] = {QStringLiteral("File - ") + fileName, peerName, true};
  return id;
}

qint64 TSharingController::SendPicture(const TTetheringProfileInfo& peer, const QString& peerName,
                                       const QString& description, const QByteArray& png) {
  const qint64 id = FProfile.SendBytes(peer, description, png);
  // Marked as not a file: SendProgress shows no percent for a picture, and SendFinished notifies
  // about it only on failure.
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
  // The entry is copied and erased before anything is shown, so a status or notice that runs
  // events already sees this send as ended.
  FSends.erase(send);
  QString text;
  if (ok) {
    text = info.What + QStringLiteral(" sent to ") + info.Peer;
  } else if (error == kDeclinedReason) {
    text = info.What + QStringLiteral(" was declined by ") + info.Peer;
  } else {
    // The reason may come from the peer.
    const QString reason = error.isEmpty() ? QStringLiteral("the connection ended") : error;
    text = info.What + QStringLiteral(" was not sent to ") + info.Peer + QStringLiteral(": ") +
           ShownSenderText(reason, kMaxShownDescriptionChars);
  }
  Status(text);
  // Files are notified on every outcome; pictures only when they fail.
  if ((info.IsFile || !ok) && Notify) Notify(text);
}

QString TSharingController::ReceiveQuestion(const TReceiveQuestion& question) {
  const QString name = ShownSenderText(question.FileName, kMaxShownNameChars);
  QString sender = ShownSenderText(question.Sender, kMaxShownNameChars);
  if (sender.isEmpty()) sender = QStringLiteral("an unnamed user");
  if (!question.Fingerprint.isEmpty()) sender += QStringLiteral(" [") + question.Fingerprint + u']';
  // C locale, one decimal, traditional units: 1536 bytes reads "1.5 KB".
  const QString size = QLocale::c().formattedDataSize(question.Size, 1, QLocale::DataSizeTraditionalFormat);
  QString text = QStringLiteral("File - ") + name + QStringLiteral(" (") + size + QStringLiteral(") sent from ") +
                 sender + QStringLiteral(" ?");
  if (question.NameTaken) {
    text += QStringLiteral(
                "\n\n%1 already exists in %2. Replace overwrites it; Keep both saves the new one as %3; "
                "Refuse keeps nothing.")
                .arg(name, QDir::toNativeSeparators(question.Folder),
                     ShownSenderText(question.KeepBothName, kMaxShownNameChars));
  }
  return text;
}

TSharingController::TReceiveAnswer TSharingController::AskReceive(IDialogs& dialogs, const TReceiveQuestion& question) {
  const QString text = ReceiveQuestion(question);
  // A free name gets a plain yes or no question.
  if (!question.NameTaken) return dialogs.AskYesNo(text) ? TReceiveAnswer::Save : TReceiveAnswer::Refuse;
  static const QStringList kAnswers = {QStringLiteral("Replace"), QStringLiteral("Keep both"),
                                       QStringLiteral("Refuse")};
  // Results 0 and 1 map to Replace and Keep both, and any other result is Refuse. The 2 passed in
  // is the index of Refuse in kAnswers.
  switch (dialogs.AskChoice(text, kAnswers, 2)) {
    case 0: return TReceiveAnswer::Replace;
    case 1: return TReceiveAnswer::KeepBoth;
    default: return TReceiveAnswer::Refuse;
  }
}

TSharingController::TReceiveQuestion TSharingController::QuestionFor(const TRemoteResource& resource,
                                                                     const QString& fileName, const QString& folder) {
  TReceiveQuestion question{
      fileName, resource.SenderUserName(), resource.SenderFingerprint(), resource.Size(), folder, false, QString()};
  // An empty name is never counted as taken, so it gets no Keep both name.
  question.NameTaken = !fileName.isEmpty() && TPartFile::NameTaken(folder, fileName);
  // Candidates are tried from 2 upward. If the name and candidates 2 and 3 are taken but 4 is
  // free, KeepBothName is candidate 4. Past 1000, the candidate is used even if it exists.
  for (int n = 2; question.NameTaken && question.KeepBothName.isEmpty(); ++n) {
    const QString candidate = TPartFile::NumberedName(fileName, n);
    if (!TPartFile::NameTaken(folder, candidate) || n > 1000) question.KeepBothName = candidate;
  }
  return question;
}

// The name is what precedes the last hyphen, reduced to a plain file name so that nothing
// is written outside the receive folder. The sender named in the question is the identity
// the data came with, never the description's.
void TSharingController::ReceiveFile(TRemoteResource& resource) {
  // mid(4) drops the four characters of the "File" prefix that the sender puts before the name.
  const QString rest = resource.Description().mid(4);
  const int32_t p = InStrRev(rest, QStringLiteral("-"));
  // When no hyphen is found, sent is empty.
  const QString sent = p > 0 ? rest.left(p - 1) : QString();
  const QString fileName = SafeReceivedFileName(sent);
  const QString folder = FProfile.ReceiveFolder();
  const TReceiveQuestion question = QuestionFor(resource, fileName, folder);
  // Without a question callback, every file is refused.
  const TReceiveAnswer answer = ShowReceiveQuestion ? ShowReceiveQuestion(question) : TReceiveAnswer::Refuse;
  if (answer == TReceiveAnswer::Refuse) return resource.Decline();
  const auto notify = [this](const QString& text) {
    if (const auto show = Notify) show(text);
  };
  // The name is checked only after the question, so an unnamed file is still asked about; if
  // accepted, it is declined with a reason and a notice.
  if (fileName.isEmpty()) {
    resource.Decline(QStringLiteral("the file has no usable name"));
    return notify(QStringLiteral("The received file has no usable name (\"") +
                  ShownSenderText(sent, kMaxShownNameChars) + QStringLiteral("\"); it was not saved."));
  }
  QString saved;
  QString error;
  // Only Replace replaces: a name taken while Yes was asked is kept beside.
  const TNameClash clash = answer == TReceiveAnswer::Replace ? TNameClash::Replace : TNameClash::KeepBoth;
  if (!resource.SaveInto(folder, fileName, clash, &saved, &error))
    return notify(QStringLiteral("Can not save the received file ") + fileName + QStringLiteral(": ") + error);
  // saved is the name SaveInto actually used, which under KeepBoth can differ from fileName.
  if (const auto open = OpenReceived) open(QDir(folder).filePath(saved));
}

}  // namespace velloran
