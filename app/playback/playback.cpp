// TMain1: the playback controls, the play queue and the two timers.
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <cmath>
#include <utility>

#include "appstrings.h"
#include "controls.h"
#include "dialogs.h"
#include "errorreport.h"
#include "mainmedia.h"
#include "mediaextensions.h"
#include "openpage.h"

namespace velloran {

namespace {

// 21 description|pattern pairs, "MP4 " first.
const QString kOpenFilter =
    QStringLiteral(
        "MP4 | *.mp4;|WMV | *.wmv;|MPG | *.mpg;|AVI | *.avi;|FLV | *.flv;|All Video Files | "
        "*.avi;*.wmv;*.mpg;*.mp4;*.flv|") +
    QStringLiteral(
        "MP3 | *.mp3;|WMA | *.wma;|WMV | *.wmv;|MPG | *.mpg;|WAV | *.wav;|All Audio Files | "
        "*.wma;*.mid;*.rmi;*.wav;*.mp3|") +
    QStringLiteral(
        "Bitmap | *.bmp;|Icon | *.ico;|Jpg | *.jpg;|Jpeg | *.jpeg;|Png | *.png;|Gif | *.gif;|Tif | "
        "*.tif;|Wmf | *.wmf;|All Picture Files | *.bmp;*.ico;*.jpg;*.jpeg;*.png;*.gif;*.tif;*.wmf");

const QString kCaption = QStringLiteral("Quillmere Media Player - ");
const std::vector<std::string> kIcyOptions = {"icy=1"};

}  // namespace

// "All media files" first, then the program's own list, then "All files".
std::vector<TFileFilter> OpenDialogFilters() {
  QStringList patterns;
  for (const std::string& extension : MediaFileExtensions())
    patterns << QStringLiteral("*.") + QString::fromStdString(extension);
  std::vector<TFileFilter> filters = {{QStringLiteral("All media files"), patterns}};
  for (TFileFilter& filter : ParseDialogFilter(kOpenFilter)) filters.push_back(std::move(filter));
  filters.push_back({QStringLiteral("All files"), {QStringLiteral("*")}});
  return filters;
}

void TMain1::OpenMedia(const QString& path) {
  FAwaitingStart = false;  // a start address still opening is closed by this open, not failed
  RememberPlayingPosition();
  FPlayingPath.clear();
  PlayQueue.EntryStarted();
  Velloran1.OpenMovie(path.toStdString(), false, true);
  FPlayingPath = path;
  ResumeIfLeft();
}

void TMain1::CloseCurrentSource() {
  RememberPlayingPosition();
  FPlayingPath.clear();
  if (Velloran1.SourceOpen()) Velloran1.CloseMovie();
}

void TMain1::SetPositionMax(double value) {
  const int guard = std::exchange(OpenPage->TrackBar1()->Tag, 1);
  OpenPage->TrackBar1()->SetMax(value);
  OpenPage->TrackBar1()->Tag = guard;
}

void TMain1::OpnBtn1DblClick() {
  TOpenFileRequest request;
  request.Filters = OpenDialogFilters();
  request.FilterIndex = 0;
  request.MultiSelect = true;
  const QStringList files = FDialogs.OpenFiles(request);
  if (files.isEmpty()) return;
  OpenFileList(files);
}

void TMain1::OpenFileList(const QStringList& files) {
  if (files.isEmpty()) return;
  PlayQueue.Set(files);
  const QString status =
      files.size() > kQueueSize
          ? QStringLiteral("Only the first %1 of the %2 chosen files are queued.").arg(kQueueSize).arg(files.size())
          : PlayQueue.StatusText();
  Label1->setText(status);
  CURRENT_PATH = files.first();
  Velloran1.SetOptions({});
  OpenMedia(CURRENT_PATH);
  try {
    Velloran1.Play();
    ShowPlaybackBars();
  } catch (...) {
    return;  // a failed Play ends the handler quietly
  }
  ShowPlayingCaption();
  RecordHistory();
}

void TMain1::InternetBtn1Click() {
  if (InternetBtn1->Tag == 0) {
    OpenPage->Edit1()->show();
    InternetBtn1->Tag = 1;
    OpenPage->Edit1()->setFocus();
    return;
  }
  CloseCurrentSource();
  Velloran1.SetOptions(kIcyOptions);
  OpenMedia(OpenPage->Edit1()->text().trimmed());
  InternetBtn1->Tag = 0;
  OpenPage->Edit1()->hide();
}

void TMain1::OpenTypedAddress(const QString& typed) {
  CloseCurrentSource();
  // Case-sensitive on purpose: only the lower-case scheme asks for stream titles.
  if (typed.left(7) == QLatin1String("http://")) {
    Velloran1.SetOptions(kIcyOptions);
  } else {
    Velloran1.SetOptions({});
  }
  InternetBtn1->Tag = 0;
  OpenMedia(typed.trimmed());
  CURRENT_PATH = typed;
  SetPositionMax(Velloran1.Duration());
  ShowPlayingCaption();
  RecordHistory();
}

void TMain1::PlayBtnClick() {
  if (Velloran1.Duration() == 0) return;
  try {
    SetPositionMax(Velloran1.Duration());
    Playback.SetSpeed(NormalSpeed());
    // At the end of a file, Play starts it over.
    if (PlayQueue.EntryAtEnd()) {
      PlayQueue.EntryRewound();
      Velloran1.SetPosition(0);
    }
    Velloran1.Play();
  } catch (...) {
    // Play errors are ignored.
  }
}

void TMain1::StopBtnClick() { Velloran1.Pause(); }

void TMain1::StepFrwdBtnClick() { Velloran1.StepForward(); }

// The player reports positions in the media's own seconds at every speed, so the bar's
// maximum stays the length.
void TMain1::SpeedBtnClick(const TSpeed& speed) {
  SetPositionMax(Velloran1.Duration());
  Playback.SetSpeed(speed);
}

void TMain1::TrackBar1Change() {
  if (OpenPage->TrackBar1()->Tag != 0) return;
  PlayQueue.EntryRewound();
  Velloran1.Seek(OpenPage->TrackBar1()->Value(), TAVSeekMode::smExact);
  UpdateTimeDisplay();
}

void TMain1::TrackBar2Change() { Velloran1.SetVolume(1 - OpenPage->TrackBar2()->Value()); }

void TMain1::Timer1Timer() {
  if (FFullScreen) UpdateOverlay();
  if (TabControl1->currentWidget() != TabItem1) return;
  // A thumb the user holds stays where it is dragged.
  if (OpenPage->TrackBar1()->isSliderDown()) return;
  // A file whose header says less than it holds: the bar grows as playback passes its end.
  if (Velloran1.SourceOpen() && Velloran1.Duration() > OpenPage->TrackBar1()->Max())
    SetPositionMax(Velloran1.Duration());
  OpenPage->TrackBar1()->Tag = 1;
  try {
    OpenPage->TrackBar1()->SetValue(Velloran1.Position());
  } catch (...) {
    // The bar keeps its value.
  }
  OpenPage->TrackBar1()->Tag = 0;
  UpdateTimeDisplay();
}

void TMain1::UpdateTimeDisplay() {
  // While the thumb is held, the display shows where it would seek to.
  const double position =
      OpenPage->TrackBar1()->isSliderDown() ? OpenPage->TrackBar1()->sliderPosition() / 1000.0 : Velloran1.Position();
  const QString text =
      Velloran1.SourceOpen() ? TPlaybackController::TimeText(position, Velloran1.Duration()) : QString();
  OpenPage->TimeLabel()->setText(text);
  if (FOverlayTime != nullptr) FOverlayTime->setText(text);
}

void TMain1::Timer2Timer() {
  if (!PlayQueue.Active()) return;
  if (!PlayQueue.EntryEnded({Velloran1.Duration(), Velloran1.Position(), Velloran1.Paused()})) return;
  if (!PlayQueue.HasNext()) return;
  PlayQueueEntry(PlayQueue.Advance());
}

void TMain1::PlayQueueEntry(const QString& entry) {
  CloseCurrentSource();
  Label1->setText(PlayQueue.StatusText());
  OpenMedia(entry);
  SetPositionMax(Velloran1.Duration());  // each entry has its own length
  OpenPage->Edit1()->setText(entry);
  CURRENT_PATH = entry;
  try {
    Velloran1.Play();
  } catch (...) {
    // Play errors are ignored.
  }
  OpenPage->Edit1()->setText(CURRENT_PATH);
  OpenPage->Edit1()->show();
  ShowPlayingCaption();
  RecordHistory();
}

void TMain1::ShowPlayingCaption() { setWindowTitle(kCaption + CURRENT_PATH); }

void TMain1::SetVolumeBar(double volume) { OpenPage->TrackBar2()->SetValue(1 - volume); }

void TMain1::KeyPlayPause() {
  const bool atEnd = PlayQueue.EntryAtEnd();
  Playback.TogglePause(atEnd);
  if (atEnd) PlayQueue.EntryRewound();
}

void TMain1::KeySeekBy(double seconds, TAVSeekMode mode) {
  PlayQueue.EntryRewound();
  Playback.SeekBy(seconds, mode);
  UpdateTimeDisplay();
}

void TMain1::KeySeekTo(double seconds) {
  PlayQueue.EntryRewound();
  Playback.SeekTo(seconds);
  UpdateTimeDisplay();
}

void TMain1::KeyToggleMute() { SetVolumeBar(Playback.ToggleMute()); }

void TMain1::KeyStepVolume(double delta) { SetVolumeBar(Playback.StepVolume(delta)); }

void TMain1::KeyQueueStep(int step) {
  const QString entry = step > 0 ? PlayQueue.Advance() : PlayQueue.GoBack();
  if (!entry.isEmpty()) PlayQueueEntry(entry);
}

void TMain1::PlayStartFile() {
  if (IsNetworkAddress(PARM_FILE)) {
    // A server may take seconds to answer: the window appears meanwhile.
    OpenStartAddress();
    return;
  }
  try {
    CloseCurrentSource();
    OpenMedia(PARM_FILE);
  } catch (...) {
    // Reported, and the window still opens.
    ReportCurrentException();
    return;
  }
  CURRENT_PATH = PARM_FILE;
  try {
    Velloran1.Play();
  } catch (...) {
    // Play errors are ignored.
  }
  ShowPlaybackBars();
  ShowPlayingCaption();
}

void TMain1::ShowPlaybackBars() {
  OpenPage->TrackBar1()->show();
  OpenPage->TrackBar2()->show();
  SetPositionMax(Velloran1.Duration());
  OpenPage->TrackBar2()->SetValue(1 - Velloran1.Volume());
}

}  // namespace velloran
