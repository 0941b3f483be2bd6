// TMain1: snapshot capture. A capture is kept in the data folder as "a.bmp" and
// shown as the page's thumbnail and as the picture pane beside the video.
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <stdexcept>

#include "avview.h"
#include "dialogs.h"
#include "mainmedia.h"

namespace velloran {

void TMain1::CaptureClick() {
  const QImage& picture = VelloranControl1->Image();
  if (picture.isNull()) throw std::runtime_error("There is no video picture to capture yet.");
  const QString file = ROOTPATH + FILE_DELIM + QStringLiteral("a.bmp");
  if (!picture.save(file, "BMP")) throw std::runtime_error("Can not save the snapshot to " + file.toStdString());
  const QImage snapshot(file);
  if (snapshot.isNull()) throw std::runtime_error("Can not read the snapshot " + file.toStdString());
  Image1->setPixmap(QPixmap::fromImage(snapshot));
  Image1->show();
  Image1->update();
  Image2->setPixmap(Image1->pixmap());
}

// The picture is taken before the dialog: one received while it is open replaces the pane's.
void TMain1::Save2BtnClick() {
  const QPixmap picture = Image1->pixmap();
  if (picture.isNull()) throw std::runtime_error("There is no captured picture to save yet.");
  TSaveFileRequest request;
  request.Title = QStringLiteral("Enter File Name to Save Screen Capture");
  request.Filters = ParseDialogFilter(QStringLiteral("Bitmap or JPeg Files|*.bmp;*jpg"));
  request.DefaultSuffix = QStringLiteral("JPG");
  const std::optional<QString> chosen = FDialogs.SaveFile(request);
  if (!chosen) return;
  QString file = *chosen;
  if (QFileInfo(file).suffix().isEmpty()) file += QStringLiteral(".jpg");
  // The extension decides the format.
  if (!picture.save(file))
    throw std::runtime_error("Can not save the picture to " + file.toStdString() +
                             " (is the extension a picture format such as .bmp, .jpg or .png?)");
}

// Flips the main area between the video view and the picture pane; going to the
// picture pauses the player, coming back does not resume it.
void TMain1::ToggleBtnClick() {
  if (!Image2->isHidden()) {
    Image2->hide();
    VelloranControl1->show();
    return;
  }
  VelloranControl1->hide();
  Velloran1.Pause();
  Image2->show();
  Image2->update();
}

}  // namespace velloran
