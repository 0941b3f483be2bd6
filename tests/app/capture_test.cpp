// Snapshot capture: the snapshot file, the save dialog and its formats, the toggle
// between the video view and the picture pane.
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QTabWidget>

#include "apptest.h"
#include "avview.h"
#include "controls.h"

namespace velloran::testing {
namespace {

using CaptureTest = AppTest;

// Fills the view's picture with one colour, as a shown frame would.
void ShowColour(TMain1& main, uint32_t argb) {
  // Sizing before filling makes the picture, and any snapshot taken from it, 64 by 48.
  Probe(main).VelloranControl1()->SetVideoSize(64, 48);
  Probe(main).VelloranControl1()->Clear(argb);
}

// For a 64 by 48 image this samples pixel (32, 24).
QRgb Centre(const QImage& image) { return image.pixel(image.width() / 2, image.height() / 2); }

// A second capture overwrites a.bmp with blue instead of adding a file, and both panes take the
// new picture.
TEST_F(CaptureTest, TwoCapturesLeaveOneSnapshotHoldingTheSecondPicture) {
  TRecordingMain& main = Show();
  Probe(main).TabControl1()->setCurrentWidget(Probe(main).TabItem4());
  ShowColour(main, 0xFFFF0000);
  Probe(main).CapturePage().CaptureClick();
  ShowColour(main, 0xFF0000FF);
  Probe(main).CapturePage().CaptureClick();

  EXPECT_EQ(QDir(Path("DataFiles")).entryList({"*.bmp"}, QDir::Files), QStringList({"a.bmp"}));
  QImageReader reader(Path("DataFiles/a.bmp"));
  EXPECT_EQ(reader.format(), "bmp");
  const QImage snapshot = reader.read();
  ASSERT_EQ(snapshot.size(), QSize(64, 48));
  EXPECT_EQ(Centre(snapshot), qRgb(0, 0, 255));
  EXPECT_EQ(Centre(Probe(main).Image1()->pixmap().toImage()), qRgb(0, 0, 255));
  EXPECT_EQ(Centre(Probe(main).Image2()->pixmap().toImage()), qRgb(0, 0, 255));
  EXPECT_TRUE(Probe(main).Image1()->isVisible());
  // Image2 holds the new picture while staying hidden behind the video view.
  EXPECT_TRUE(Probe(main).Image2()->isHidden());  // updated, yet the video view stays
  EXPECT_TRUE(FDialogs.Notices.isEmpty()) << FDialogs.Notices.join('\n').toStdString();
}

TEST_F(CaptureTest, SaveAsksForANameAndTheExtensionDecidesTheFormat) {
  TRecordingMain& main = Show();
  ShowColour(main, 0xFF00FF00);
  Probe(main).CapturePage().CaptureClick();

  // A bare name gets ".jpg" added; an existing extension, of any case, chooses the format.
  const struct {
    QString answer;
    QString written;
    QByteArray format;
  } cases[] = {{Path("shot"), Path("shot.jpg"), "jpeg"},
               {Path("x.bmp"), Path("x.bmp"), "bmp"},
               {Path("p.png"), Path("p.png"), "png"},
               {Path("upper.JPG"), Path("upper.JPG"), "jpeg"}};  // as the dialog's default suffix gives
  for (const auto& c : cases) {
    FDialogs.SaveAnswers.push_back(c.answer);
    Probe(main).CapturePage().Save2BtnClick();
    QImageReader reader(c.written);
    EXPECT_EQ(reader.format(), c.format) << c.written.toStdString();
    EXPECT_EQ(reader.size(), QSize(64, 48)) << c.written.toStdString();
  }
  // The bare name itself is never written.
  EXPECT_FALSE(QFile::exists(Path("shot")));
  // The dialog is asked once per save, always with the same title, single filter and default
  // suffix.
  ASSERT_EQ(FDialogs.SaveRequests.size(), 4u);
  const TSaveFileRequest& request = FDialogs.SaveRequests[0];
  EXPECT_EQ(request.Title, "Enter File Name to Save Screen Capture");
  ASSERT_EQ(request.Filters.size(), 1u);
  EXPECT_EQ(request.Filters[0].Description, "Bitmap or JPeg Files");
  EXPECT_EQ(request.Filters[0].Patterns, QStringList({"*.bmp", "*jpg"}));
  EXPECT_EQ(request.DefaultSuffix, "JPG");

  // No answer is queued, so the dialog is cancelled and the folder keeps its four files.
  Probe(main).CapturePage().Save2BtnClick();  // cancelled: nothing written, nothing reported
  EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files).size(), 4);
}

// Saving before a capture, capturing before a picture exists, and saving to an unknown extension
// each produce one notice, in that order.
TEST_F(CaptureTest, ErrorsAreReportedThroughTheWindow) {
  TRecordingMain& main = Show();
  Probe(main).TabControl1()->setCurrentWidget(Probe(main).TabItem4());
  Probe(main).Save2Btn()->click();  // nothing captured yet
  Probe(main).Capture()->click();   // no picture shown yet
  ShowColour(main, 0xFF00FF00);
  Probe(main).Capture()->click();
  FDialogs.SaveAnswers.push_back(Path("picture.unknown"));
  Probe(main).Save2Btn()->click();
  ASSERT_EQ(FDialogs.Notices.size(), 3);
  EXPECT_TRUE(FDialogs.Notices[0].contains("no captured picture")) << FDialogs.Notices[0].toStdString();
  EXPECT_TRUE(FDialogs.Notices[1].contains("no video picture")) << FDialogs.Notices[1].toStdString();
  EXPECT_TRUE(FDialogs.Notices[2].contains(Path("picture.unknown"))) << FDialogs.Notices[2].toStdString();
  EXPECT_FALSE(QFile::exists(Path("picture.unknown")));
}

TEST_F(CaptureTest, TogglePausesAndFlipsBetweenVideoAndPicture) {
  const QString clip = CopyFixture("clip_h264_aac_10s.mp4", "long.mp4");
  TRecordingMain& main = Show();
  FDialogs.OpenAnswers.push_back({clip});
  main.OpnBtn1DblClick();
  // Capturing needs a decoded frame, so the test waits up to five seconds for one.
  ASSERT_TRUE(WaitUntil([&] { return !Probe(main).VelloranControl1()->Image().isNull(); }, 5000));
  Probe(main).CapturePage().CaptureClick();

  // Toggling pauses playback and shows the captured picture in place of the video.
  Probe(main).CapturePage().ToggleBtnClick();
  EXPECT_TRUE(Probe(main).Velloran1().Paused());
  EXPECT_TRUE(Probe(main).Image2()->isVisible());
  EXPECT_FALSE(Probe(main).VelloranControl1()->isVisible());
  EXPECT_FALSE(Probe(main).Image2()->pixmap().isNull());

  ShowColour(main, 0xFFFF0000);
  Probe(main).CapturePage().CaptureClick();  // the shown pane follows at once
  EXPECT_EQ(Centre(Probe(main).Image2()->pixmap().toImage()), qRgb(255, 0, 0));

  Probe(main).CapturePage().ToggleBtnClick();
  EXPECT_TRUE(Probe(main).VelloranControl1()->isVisible());
  EXPECT_FALSE(Probe(main).Image2()->isVisible());
  // Toggling back restores the video view and leaves playback paused.
  EXPECT_TRUE(Probe(main).Velloran1().Paused());  // not resumed
}

// A picture that arrives while the save dialog is open (a peer's lands in the same pane)
// is not the one saved.
TEST_F(CaptureTest, SaveWritesThePictureShownWhenItWasAskedFor) {
  TRecordingMain& main = Show();
  ShowColour(main, 0xFFFF0000);
  Probe(main).CapturePage().CaptureClick();
  FDialogs.SaveAnswers.push_back(Path("kept.png"));
  // Runs while the dialog is open and puts a blue 16 by 16 image in Image1; the saved file must
  // still be the red 64 by 48 capture.
  FDialogs.WhileOpen = [&] {
    QImage received(16, 16, QImage::Format_RGB32);
    received.fill(Qt::blue);
    Probe(main).Image1()->setPixmap(QPixmap::fromImage(received));
  };
  Probe(main).CapturePage().Save2BtnClick();
  FDialogs.WhileOpen = nullptr;
  const QImage saved(Path("kept.png"));
  EXPECT_EQ(saved.size(), QSize(64, 48));
  EXPECT_EQ(Centre(saved), qRgb(255, 0, 0));
}

}  // namespace
}  // namespace velloran::testing
