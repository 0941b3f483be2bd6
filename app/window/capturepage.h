#pragma once
// The "Capture / Sent" page: the snapshot of the video view, kept in the data folder as
// "a.bmp" and shown as the page's thumbnail and as the picture pane beside the video, with
// Save, Send and Toggle (video view or picture pane).
#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QPixmap;

namespace velloran {

class IDialogs;
class TAVPlayer;
class TAVView;
class TButton;

class TCapturePage : public QWidget {
 public:
  // view and pane share the main area; the player pauses when the pane is shown.
  TCapturePage(IDialogs& dialogs, TAVPlayer& player, TAVView& view, QLabel& pane);

  // The snapshot file's path ("a.bmp" in the data folder).
  std::function<QString()> SnapshotFile;
  // Send: the window sends the view's picture to the selected peer.
  std::function<void()> SendPicture;

  void CaptureClick();
  void Save2BtnClick();
  void ToggleBtnClick();
  // A picture received from a peer: the thumbnail, and the pane while it shows.
  void ShowReceived(const QPixmap& picture);
  void SetSendEnabled(bool enabled);

  QLabel* Image1() const { return FImage1; }
  TButton* Capture() const { return FCapture; }
  TButton* Save2Btn() const { return FSave2Btn; }
  TButton* SendBtn2() const { return FSendBtn2; }
  TButton* ToggleBtn() const { return FToggleBtn; }

 private:
  IDialogs& FDialogs;
  TAVPlayer& FPlayer;
  TAVView& FView;
  QLabel& FPane;
  QLabel* FImage1 = nullptr;
  TButton* FCapture = nullptr;
  TButton* FSave2Btn = nullptr;
  TButton* FSendBtn2 = nullptr;
  TButton* FToggleBtn = nullptr;
};

}  // namespace velloran
