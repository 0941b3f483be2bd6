#pragma once
// The peer row on the Options panel (the caption, the peer list and Connect) and the sends
// to the peer chosen there: the current media file (Send on the tool bar) and the video
// view's picture (Send on the Capture page). The window supplies what it plays.
#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>

#include "tetheringtypes.h"

class QLabel;

namespace velloran {

class IDialogs;
class TButton;
class TPeerBox;
class TSharingController;
class TTetheringAppProfile;
class TTetheringManager;

class TSharingPage : public QWidget {
 public:
  TSharingPage(IDialogs& dialogs, TSharingController& sharing, TTetheringManager& manager,
               TTetheringAppProfile& profile);

  // The status line.
  std::function<void(const QString&)> ShowStatus;
  // The send buttons of the tool bar and the Capture page.
  std::function<void(bool)> SetSendEnabled;
  // What plays: its path (empty when none), whether it has a length, and the view's picture.
  std::function<QString()> CurrentPath;
  std::function<bool()> HasMedia;
  std::function<QImage()> Picture;
  // The local user's name, sent with a file's description.
  std::function<QString()> LocalUser;

  void ConnectBtnClick();
  void DiscoverPeers();
  void TethMangr1EndManagersDiscovery(const TTetheringManagerInfoList& RemoteManagers);
  void RefreshPeerList();
  // The peer rows and the send buttons, without the notices.
  void ListPeers();
  void SendBtnClick();
  void SendBtn2Click();
  // Starts sending the video view's picture; false when nothing was sent. The
  // outcome of a started send is reported when it ends.
  bool SendPicture();
  // The peer row selected in CMBUSERS; null when the list is empty or none is chosen.
  const TTetheringProfileInfo* SelectedPeer() const;
  // The row's places in a panel width wide: the peer box takes the row up to Connect, so
  // that a fingerprint shows whole.
  void LayoutRow(int width);

  QLabel* Label2() const { return FLabel2; }
  TPeerBox* CMBUSERS() const { return FCMBUSERS; }
  TButton* ConnectBtn() const { return FConnectBtn; }
  bool Connected() const { return CONNECTED_FLG; }
  const QString& SentPictureName() const { return SENDPICTFILENAME; }

 private:
  void SetSendButtonsEnabled(bool enabled);
  void AskToChoosePeer();
  void Status(const QString& text);

  IDialogs& FDialogs;
  TSharingController& FSharing;
  TTetheringManager& FManager;
  TTetheringAppProfile& FProfile;
  QLabel* FLabel2 = nullptr;
  TPeerBox* FCMBUSERS = nullptr;
  TButton* FConnectBtn = nullptr;
  bool CONNECTED_FLG = false;
  QString SENDPICTFILENAME;
  // Set while RefreshPeerList makes the rows; a refresh asked for meanwhile runs after it.
  bool FListingPeers = false;
  bool FPeersChangedMeanwhile = false;
};

}  // namespace velloran
