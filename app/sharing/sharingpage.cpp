/*
 * Builds the Options panel's peer row and drives discovery and sending through the tethering
 * manager, the profile and the controller. Connect unpairs every paired manager and starts
 * discovery. When discovery ends, the managers announcing the app's manager text are paired.
 * RefreshPeerList fills the box from the controller's rows and connects to each listed profile,
 * and holds back a refresh that arrives during listing until the listing is done. The send
 * handlers take the selected row, connect if needed, and hand a file path or a PNG-encoded picture
 * to the controller.
 */
#include "sharingpage.h"

#include <QBuffer>
#include <QDir>
#include <QLabel>
#include <QScopedValueRollback>
#include <stdexcept>

#include "appstrings.h"
#include "controls.h"
#include "dialogs.h"
#include "errorreport.h"
#include "lanprotocol.h"
#include "peerbox.h"
#include "sharingcontroller.h"
#include "tetheringappprofile.h"
#include "tetheringmanager.h"

namespace velloran {

TSharingPage::TSharingPage(IDialogs& dialogs, TSharingController& sharing, TTetheringManager& manager,
                           TTetheringAppProfile& profile)
    : FDialogs(dialogs), FSharing(sharing), FManager(manager), FProfile(profile) {
  // Fixed places for a 504 by 48 row; LayoutRow moves them once the panel width is known.
  resize(504, 48);
  FLabel2 = new QLabel(QStringLiteral("Connect to Mobile Device for Photo Transfer"), this);
  FLabel2->setGeometry(42, 4, 420, 20);
  FLabel2->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  FCMBUSERS = new TPeerBox(this);
  FCMBUSERS->setObjectName(QStringLiteral("CMBUSERS"));
  FCMBUSERS->setGeometry(22, 26, 172, 22);
  FCMBUSERS->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  FCMBUSERS->setMinimumContentsLength(16);
  FCMBUSERS->setToolTip(QStringLiteral("List of Users on LAN to share Photos and Photo Albums"));
  FConnectBtn = new TButton(this, QStringLiteral("Connect"), QStringLiteral("Look for other users on the network"),
                            {277, 26, 65, 22});
  FConnectBtn->setObjectName(QStringLiteral("ConnectBtn"));
  FLabel2->setObjectName(QStringLiteral("Label2"));
  connect(FConnectBtn, &QPushButton::clicked, this, Guarded(this, &TSharingPage::ConnectBtnClick));
}

// The row sits at the panel's top left, so its widgets keep the panel's coordinates.
void TSharingPage::LayoutRow(int width) {
  constexpr int kEdge = 4;
  // The height ends at the box's bottom: 26 + 22 = 48.
  setGeometry(0, 0, width, FCMBUSERS->y() + FCMBUSERS->height());
  FLabel2->setGeometry(0, 4, std::min(width, 504), 20);
  // Connect stays at x 431 unless that would leave less than 4 pixels at the edge: at width 400 it
  // moves to 400 - 65 - 4 = 331.
  FConnectBtn->move(std::min(431, width - FConnectBtn->width() - kEdge), FConnectBtn->y());
  // The box fills the row up to 6 pixels before Connect: 331 - 6 - 22 = 303 wide in that case.
  FCMBUSERS->resize(FConnectBtn->x() - 6 - FCMBUSERS->x(), FCMBUSERS->height());
}

void TSharingPage::Status(const QString& text) {
  if (ShowStatus) ShowStatus(text);
}

void TSharingPage::SetSendButtonsEnabled(bool enabled) {
  if (SetSendEnabled) SetSendEnabled(enabled);
}

void TSharingPage::ConnectBtnClick() { DiscoverPeers(); }

void TSharingPage::DiscoverPeers() {
  // The box and the rows are emptied first, so no row points at a profile of a manager about to be
  // unpaired. Sending stays off until discovery finds managers.
  FCMBUSERS->clear();
  FSharing.ClearPeers();
  SetSendButtonsEnabled(false);
  const TTetheringManagerInfoList paired = FManager.PairedManagers();
  // Managers are unpaired from the last index to the first.
  for (qsizetype i = paired.size(); i-- > 0;) FManager.UnPairManager(paired[i]);
  FManager.DiscoverManagers();
}

void TSharingPage::TethMangr1EndManagersDiscovery(const TTetheringManagerInfoList& RemoteManagers) {
  for (const TTetheringManagerInfo& manager : RemoteManagers)
    if (manager.ManagerText == lan::kManagerText) FManager.PairManager(manager);
  // Sending is enabled when any manager answered, whether it was paired or not.
  if (!RemoteManagers.isEmpty()) SetSendButtonsEnabled(true);
}

// A notice shown while the rows are made runs the event loop, and a session that ends
// meanwhile asks for a refresh: that one runs once this one is done, so that the box never
// holds the rows of two lists. The new-device notices come once the list is done.
void TSharingPage::RefreshPeerList() {
  if (FListingPeers) {
    FPeersChangedMeanwhile = true;
    return;
  }
  ListPeers();
  FSharing.ShowPeerNotices();
}

// The selection stays on its peer, else goes to the first verified one.
void TSharingPage::ListPeers() {
  // The identifiers are copied out before the refresh, because the refresh rebuilds the rows this
  // pointer points into.
  const TTetheringProfileInfo* selected = SelectedPeer();
  const QUuid managerId = selected ? selected->ManagerIdentifier : QUuid();
  const QUuid profileId = selected ? selected->ProfileIdentifier : QUuid();
  FCMBUSERS->clear();
  SetSendButtonsEnabled(false);
  {
    // FListingPeers is restored to false on leaving the block, also when RefreshPeers throws.
    const QScopedValueRollback<bool> listing(FListingPeers, true);
    // The loop repeats while a refresh was asked for during the last pass, so the box gets only
    // the final list.
    do {
      FPeersChangedMeanwhile = false;
      FSharing.RefreshPeers();
    } while (FPeersChangedMeanwhile);
  }
  FCMBUSERS->SetPeers(FSharing.Labels());
  if (FSharing.Peers().isEmpty()) return;
  // RowToSelect may give -1, which leaves no row selected, so there is no peer to send to until
  // the user picks one.
  FCMBUSERS->setCurrentIndex(FSharing.RowToSelect(managerId, profileId));
  // CONNECTED_FLG keeps only the result for the last profile.
  for (const TTetheringProfileInfo& profile : FSharing.Peers()) CONNECTED_FLG = FProfile.Connect(profile);
  SetSendButtonsEnabled(true);
}

const TTetheringProfileInfo* TSharingPage::SelectedPeer() const { return FSharing.Peer(FCMBUSERS->currentIndex()); }

// Nothing is sent while no peer is listed; listed, but none verified, the user chooses.
void TSharingPage::AskToChoosePeer() {
  if (!FSharing.Peers().isEmpty()) Status(QStringLiteral("Choose the device to send to on the Options page"));
}

void TSharingPage::SendBtnClick() {
  if (!HasMedia || !HasMedia()) return;
  const TTetheringProfileInfo* peer = SelectedPeer();
  if (peer == nullptr) return AskToChoosePeer();
  const QString path = CurrentPath ? CurrentPath() : QString();
  const QString fileName = NamePart(path, QString(QDir::separator()));
  // The format is "File", the name, " - ", then the user. ReceiveFile strips "File" and cuts the
  // name at the last hyphen.
  const QString description =
      QStringLiteral("File") + fileName + QStringLiteral(" - ") + (LocalUser ? LocalUser() : QString());
  if (!CONNECTED_FLG) CONNECTED_FLG = FProfile.Connect(*peer);
  FSharing.SendFile(*peer, FCMBUSERS->currentText(), description, fileName, path);
}

void TSharingPage::SendBtn2Click() { SendPicture(); }

bool TSharingPage::SendPicture() {
  const QImage picture = Picture ? Picture().copy() : QImage();
  const QString path = CurrentPath ? CurrentPath() : QString();
  const int32_t p = InStrRev(path, QString(QDir::separator()));
  // Set before the checks below, so SentPictureName changes even when nothing is sent.
  SENDPICTFILENAME = p > 0 ? path.mid(p).trimmed() : path;
  if (picture.isNull()) {
    FDialogs.Notice(QStringLiteral("Please, Select a Picture File before Sending"));
    return false;
  }
  const TTetheringProfileInfo* peer = SelectedPeer();
  if (peer == nullptr) {
    AskToChoosePeer();
    return false;
  }
  if (!CONNECTED_FLG) CONNECTED_FLG = FProfile.Connect(*peer);
  QByteArray png;
  QBuffer buffer(&png);
  if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG"))
    throw std::runtime_error("The picture could not be encoded for sending.");
  const QString peerText = FCMBUSERS->currentText();
  const QString description = QStringLiteral("Picture") + peerText + QStringLiteral("|") + SENDPICTFILENAME;
  FSharing.SendPicture(*peer, peerText, description, png);
  return true;
}

}  // namespace velloran
