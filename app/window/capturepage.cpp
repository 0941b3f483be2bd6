/*
 * Builds the capture page's thumbnail and four buttons and runs them against the video view, the
 * player and the picture pane beside the view. Capture takes the view's current image, writes it
 * as BMP to the SnapshotFile path and reads it back into both the thumbnail and the pane. Save
 * writes the thumbnail's picture to a file the user chooses, and Toggle swaps which of view and
 * pane is visible. Failures are thrown as std::runtime_error carrying the text the user reads.
 */
#include "capturepage.h"

#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <stdexcept>

#include "avview.h"
#include "controls.h"
#include "dialogs.h"
#include "errorreport.h"
#include "player.h"

namespace velloran {

TCapturePage::TCapturePage(IDialogs& dialogs, TAVPlayer& player, TAVView& view, QLabel& pane)
    : FDialogs(dialogs), FPlayer(player), FView(view), FPane(pane) {
  FImage1 = new QLabel(this);
  FImage1->setObjectName(QStringLiteral("Image1"));
  FImage1->setGeometry(4, 4, 199, 163);
  FImage1->setScaledContents(true);
  FCapture =
      new TButton(this, QStringLiteral("Capture"), QStringLiteral("Capture Snap Shot of Video"), {256, 10, 80, 22});
  FSave2Btn = new TButton(this, QStringLiteral("Save"), QStringLiteral("Save Image to Disk."), {256, 40, 80, 22});
  FSendBtn2 = new TButton(this, QStringLiteral("Send"), QStringLiteral("Send Image to User on LAN"), {256, 70, 80, 22});
  // Send stays disabled until the window calls SetSendEnabled.
  FSendBtn2->setEnabled(false);
  FToggleBtn = new TButton(this, QStringLiteral("Toggle"),
                           QStringLiteral("Toggle between Image Sent and Mulimedia Player"), {256, 98, 80, 22});
  FCapture->setObjectName(QStringLiteral("Capture"));
  FSave2Btn->setObjectName(QStringLiteral("Save2Btn"));
  FSendBtn2->setObjectName(QStringLiteral("SendBtn2"));
  FToggleBtn->setObjectName(QStringLiteral("ToggleBtn"));
  connect(FCapture, &QPushButton::clicked, this, Guarded(this, &TCapturePage::CaptureClick));
  connect(FSave2Btn, &QPushButton::clicked, this, Guarded(this, &TCapturePage::Save2BtnClick));
  connect(FSendBtn2, &QPushButton::clicked, this, [this] {
    // The callback is copied before it runs, and a click with none set does nothing.
    if (const auto send = SendPicture) RunGuarded(send);
  });
  connect(FToggleBtn, &QPushButton::clicked, this, Guarded(this, &TCapturePage::ToggleBtnClick));
}

void TCapturePage::CaptureClick() {
  const QImage& picture = FView.Image();
  if (picture.isNull()) throw std::runtime_error("There is no video picture to capture yet.");
  // Without a SnapshotFile callback the path is empty.
  const QString file = SnapshotFile ? SnapshotFile() : QString();
  if (!picture.save(file, "BMP")) throw std::runtime_error("Can not save the snapshot to " + file.toStdString());
  // Reading the file back makes the thumbnail show what was written to disk, and a file that
  // cannot be read is caught here.
  const QImage snapshot(file);
  if (snapshot.isNull()) throw std::runtime_error("Can not read the snapshot " + file.toStdString());
  FImage1->setPixmap(QPixmap::fromImage(snapshot));
  FImage1->show();
  FImage1->update();
  // The pane takes the thumbnail's pixmap, so both show the same snapshot.
  FPane.setPixmap(FImage1->pixmap());
}

// The picture is taken before the dialog: one received while it is open replaces the pane's.
void TCapturePage::Save2BtnClick() {
  const QPixmap picture = FImage1->pixmap();
  if (picture.isNull()) throw std::runtime_error("There is no captured picture to save yet.");
  TSaveFileRequest request;
  request.Title = QStringLiteral("Enter File Name to Save Screen Capture");
  request.Filters = ParseDialogFilter(QStringLiteral("Bitmap or JPeg Files|*.bmp;*jpg"));
  request.DefaultSuffix = QStringLiteral("JPG");
  const std::optional<QString> chosen = FDialogs.SaveFile(request);
  if (!chosen) return;
  QString file = *chosen;
  // A name with no extension, such as "shot", becomes "shot.jpg".
  if (QFileInfo(file).suffix().isEmpty()) file += QStringLiteral(".jpg");
  // The extension decides the format.
  if (!picture.save(file))
    throw std::runtime_error("Can not save the picture to " + file.toStdString() +
                             " (is the extension a picture format such as .bmp, .jpg or .png?)");
}

// Flips the main area between the video view and the picture pane; going to the
// picture pauses the player, coming back does not resume it.
void TCapturePage::ToggleBtnClick() {
  // A visible pane means the view is hidden, so this branch brings the video back.
  if (!FPane.isHidden()) {
    FPane.hide();
    FView.show();
    return;
  }
  FView.hide();
  FPlayer.Pause();
  FPane.show();
  FPane.update();
}

void TCapturePage::ShowReceived(const QPixmap& picture) {
  FImage1->setPixmap(picture);
  // A hidden pane keeps its old picture until the next Capture, or until a picture is received
  // while it shows.
  if (!FPane.isHidden()) FPane.setPixmap(FImage1->pixmap());
}

void TCapturePage::SetSendEnabled(bool enabled) { FSendBtn2->setEnabled(enabled); }

}  // namespace velloran
