// TMain1: LAN sharing. Peers are found and paired by the tethering manager; the sharing
// page lists them and sends the current media file or the video view's picture to the
// peer selected there; the window takes pictures and files from peers. Sends run in the
// background with their progress in the status line; the window stays responsive and
// reports each send's outcome when it ends.
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QTabWidget>
#include <QtGlobal>
#include <memory>

#include "appstrings.h"
#include "avview.h"
#include "capturepage.h"
#include "controls.h"
#include "dialogs.h"
#include "errorreport.h"
#include "mainmedia.h"
#include "partfile.h"
#include "receivedfilename.h"
#include "remoteresource.h"
#include "sendertext.h"
#include "sharingpage.h"

namespace velloran {

namespace {

// 512 of 2048 gives 25; an unknown or zero total reads as finished, 100.
int Percent(qint64 done, qint64 total) { return total > 0 ? static_cast<int>(done * 100 / total) : 100; }

// A device as it announced itself, its user name shown as data.
TTetheringManagerInfo ShownPeer(TTetheringManagerInfo manager) {
  // The user name comes from the peer, so it is cleaned and cut before any notice shows it.
  manager.UserName = ShownSenderText(manager.UserName, kMaxShownNameChars);
  return manager;
}

}  // namespace

// An empty password variable keeps the settings' password. The port is taken only when the whole
// discovery range, the port plus DiscoveryPortCount, stays below 65536; otherwise the default
// stays.
TLanSettings TMain1::LanSettingsFromEnvironment() {
  TLanSettings settings;
  const QString password = qEnvironmentVariable("VELLORAN_LAN_PASSWORD");
  if (!password.isEmpty()) settings.Password = password;
  bool ok = false;
  const int port = qEnvironmentVariableIntValue("VELLORAN_LAN_PORT", &ok);
  if (ok && port > 0 && port < 65536 - settings.DiscoveryPortCount) settings.DiscoveryPort = static_cast<quint16>(port);
  return settings;
}

// Wires the manager's and the profile's events to the window. Text that peers send (descriptions,
// reasons, user names) passes through ShownSenderText before it reaches the status line.
void TMain1::ConnectSharing() {
  Sharing.ShowStatus = [this](const QString& text) { Label1->setText(text); };
  Sharing.Notify = [this](const QString& text) { FDialogs.Notice(text); };
  TethMangr1.OnEndManagersDiscovery = [this](TTetheringManager&, const TTetheringManagerInfoList& managers) {
    RunGuarded([&] { SharingPage->TethMangr1EndManagersDiscovery(managers); });
  };
  TethMangr1.OnEndProfilesDiscovery = [this](TTetheringManager&, const TTetheringProfileInfoList&) {
    RunGuarded([this] { SharingPage->RefreshPeerList(); });
  };
  TethMangr1.OnRemoteManagerShutdown = [this](TTetheringManager&, const TTetheringManagerInfo&) {
    RunGuarded([this] { SharingPage->RefreshPeerList(); });
  };
  TethMangr1.OnRequestManagerPassword = [this](TTetheringManager&, const QString& id, QString& password) {
    TethMangr1RequestManagerPassword(id, password);
  };
  TethMangr1.OnPairingAttemptFailed = [this](TTetheringManager&, const QHostAddress& address) {
    Label1->setText(TTetheringManager::FailedPairingNotice(address));
  };
  TethMangr1.OnPairingFailed = [this](TTetheringManager&, const TTetheringManagerInfo& manager, const QString& reason) {
    // The notice is empty for a failure that OnPairingsHeld already told of, or for a device a
    // discovery left untried; the status line then keeps its text.
    const QString notice = TTetheringManager::FailedOutgoingPairingNotice(
        ShownPeer(manager), ShownSenderText(reason, kMaxShownDescriptionChars));
    if (!notice.isEmpty()) Label1->setText(notice);
  };
  TethMangr1.OnPairingsHeld = [this](TTetheringManager&, const TTetheringManagerInfo& manager) {
    Label1->setText(TTetheringManager::HeldPairingsNotice(ShownPeer(manager)));
  };
  TetheringAppProfile1.OnResourceReceived = [this](TTetheringAppProfile&,
                                                   const std::shared_ptr<TRemoteResource>& resource) {
    RunGuarded([&] { TetheringAppProfile1ResourceReceived(resource); });
  };
  Sharing.ShowReceiveQuestion = [this](const TSharingController::TReceiveQuestion& question) {
    return TSharingController::AskReceive(FDialogs, question);
  };
  Sharing.OpenReceived = [this](const QString& path) { RunGuarded([&] { PlayReceived(path); }); };
  TetheringAppProfile1.OnSendProgress = [this](TTetheringAppProfile&, qint64 id, qint64 done, qint64 total) {
    SendProgress(id, done, total);
  };
  TetheringAppProfile1.OnSendFinished = [this](TTetheringAppProfile&, qint64 id, bool ok, const QString& error) {
    RunGuarded([&] { SendFinished(id, ok, error); });
  };
  TetheringAppProfile1.OnReceiveProgress = [this](TTetheringAppProfile&, const QString& description, qint64 done,
                                                  qint64 total) {
    Label1->setText(QStringLiteral("Receiving ") + ShownSenderText(description, kMaxShownDescriptionChars) +
                    QStringLiteral(" - %1 %").arg(Percent(done, total)));
  };
  TetheringAppProfile1.OnReceiveFailed = [this](TTetheringAppProfile&, const QString& description,
                                                const QString& error) {
    Label1->setText(QStringLiteral("Receiving ") + ShownSenderText(description, kMaxShownDescriptionChars) +
                    QStringLiteral(" failed: ") + ShownSenderText(error, kMaxShownDescriptionChars));
  };
}

void TMain1::ConnectSharingPage() {
  SharingPage->ShowStatus = [this](const QString& text) { Label1->setText(text); };
  SharingPage->SetSendEnabled = [this](bool enabled) {
    SendBtn->setEnabled(enabled);
    CapturePage->SetSendEnabled(enabled);
  };
  SharingPage->CurrentPath = [this] { return CURRENT_PATH; };
  SharingPage->HasMedia = [this] { return Velloran1.Duration() != 0; };
  SharingPage->Picture = [this] { return VelloranControl1->Image(); };
  SharingPage->LocalUser = [this] { return LOCAL_USER; };
}

// Only the manager's handlers, the profile's handlers and the two receive handlers are cleared;
// Sharing.ShowStatus and Notify stay set.
void TMain1::DisconnectSharing() {
  TethMangr1.OnEndManagersDiscovery = nullptr;
  TethMangr1.OnEndProfilesDiscovery = nullptr;
  TethMangr1.OnRemoteManagerShutdown = nullptr;
  TethMangr1.OnRequestManagerPassword = nullptr;
  TethMangr1.OnPairingAttemptFailed = nullptr;
  TethMangr1.OnPairingFailed = nullptr;
  TethMangr1.OnPairingsHeld = nullptr;
  TetheringAppProfile1.OnResourceReceived = nullptr;
  Sharing.ShowReceiveQuestion = nullptr;
  Sharing.OpenReceived = nullptr;
  TetheringAppProfile1.OnSendProgress = nullptr;
  TetheringAppProfile1.OnSendFinished = nullptr;
  TetheringAppProfile1.OnReceiveProgress = nullptr;
  TetheringAppProfile1.OnReceiveFailed = nullptr;
}

// The password is the service's setting; it only keys the pairing handshake and is
// never sent.
void TMain1::TethMangr1RequestManagerPassword(const QString&, QString& Password) {
  // The remote identifier is ignored: every manager gets the same setting.
  Password = TethMangr1.Settings().Password;
}

void TMain1::SendProgress(qint64 sendId, qint64 done, qint64 total) { Sharing.SendProgress(sendId, done, total); }

void TMain1::SendFinished(qint64 sendId, bool ok, const QString& error) { Sharing.SendFinished(sendId, ok, error); }

// The description's prefix picks the handler. Any other prefix only changes the status line, and
// the resource is neither accepted nor declined here.
void TMain1::TetheringAppProfile1ResourceReceived(const std::shared_ptr<TRemoteResource>& Resource) {
  const QString& description = Resource->Description();
  Label1->setText(QStringLiteral("Received ") + ShownSenderText(description, kMaxShownDescriptionChars));
  if (description.left(7) == QLatin1String("Picture")) ReceivePicture(*Resource);
  if (description.left(4) == QLatin1String("File")) Sharing.FileReceived(Resource);
}

void TMain1::ReceivePicture(TRemoteResource& resource) {
  QImage picture;
  if (resource.InMemory()) {
    picture.loadFromData(resource.Bytes());
  } else if (std::unique_ptr<QIODevice> stream = resource.OpenStream()) {
    picture = QImageReader(stream.get()).read();
  }
  if (picture.isNull()) {
    resource.Decline(QStringLiteral("it is not a picture"));
    FDialogs.Notice(QStringLiteral("Picture did not get sent properly."));
    return;
  }
  // The resource is accepted only after the picture has decoded, so a broken one is always
  // declined.
  resource.Accept();
  CapturePage->ShowReceived(QPixmap::fromImage(picture));
  TabControl1->setCurrentWidget(TabItem4);
}

void TMain1::PlayReceived(const QString& path) {
  // The current source is closed before CURRENT_PATH changes, so it is never paired with the new
  // path.
  CloseCurrentSource();
  // What plays is what Save and Send act on next.
  CURRENT_PATH = path;
  OpenMedia(path);
}

}  // namespace velloran
