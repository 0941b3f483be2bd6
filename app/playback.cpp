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

namespace velloran {

namespace {

// 21 description|pattern pairs, "MP4 " first.
const QString kOpenFilter =
    QStringLiteral("MP4 | *.mp4;|WMV | *.wmv;|MPG | *.mpg;|AVI | *.avi;|FLV | *.flv;|All Video Files | "
                   "*.avi;*.wmv;*.mpg;*.mp4;*.flv|") +
    QStringLiteral("MP3 | *.mp3;|WMA | *.wma;|WMV | *.wmv;|MPG | *.mpg;|WAV | *.wav;|All Audio Files | "
                   "*.wma;*.mid;*.rmi;*.wav;*.mp3|") +
    QStringLiteral("Bitmap | *.bmp;|Icon | *.ico;|Jpg | *.jpg;|Jpeg | *.jpeg;|Png | *.png;|Gif | *.gif;|Tif | "
                   "*.tif;|Wmf | *.wmf;|All Picture Files | *.bmp;*.ico;*.jpg;*.jpeg;*.png;*.gif;*.tif;*.wmf");

const QString kCaption = QStringLiteral("Quillmere Media Player - ");
const std::vector<std::string> kIcyOptions = {"icy=1"};

// An entry counts as played through from 99.5 % of its length.
constexpr double kQueueEndShare = 0.005;
// Less movement than this between two queue ticks (2 s apart) means the position stands still.
constexpr double kStillSeconds = 0.5;

}  // namespace

void TMain1::OpenMedia(const QString& path) {
  FAwaitingStart = false;  // a start address still opening is closed by this open, not failed
  FSourceEnded = false;
  FLastQueuePosition = -1;
  Velloran1.OpenMovie(path.toStdString(), false, true);
}

void TMain1::CloseCurrentSource() {
  if (Velloran1.SourceOpen()) Velloran1.CloseMovie();
}

void TMain1::SetPositionMax(double value) {
  const int guard = std::exchange(TrackBar1->Tag, 1);
  TrackBar1->SetMax(value);
  TrackBar1->Tag = guard;
}

void TMain1::OpnBtn1DblClick() {
  TOpenFileRequest request;
  request.Filters = ParseDialogFilter(kOpenFilter);
  request.FilterIndex = 0;
  request.MultiSelect = true;
  QStringList files = FDialogs.OpenFiles(request);
  if (files.isEmpty()) return;
  if (files.size() > kQueueSize) {
    Label1->setText(QStringLiteral("Only the first %1 of the %2 chosen files are queued.")
                        .arg(kQueueSize)
                        .arg(files.size()));
    files = files.mid(0, kQueueSize);
  }
  for (qsizetype i = 0; i < files.size(); ++i) MEDIA_ARR[static_cast<size_t>(i)] = files[i];
  MPLAY_CTN = 0;
  CURRENT_PATH = files.first();
  Velloran1.SetOptions({});
  OpenMedia(CURRENT_PATH);
  MEDIA_CTN = static_cast<int32_t>(files.size()) - 1;
  try {
    Velloran1.Play();
    TrackBar1->show();
    TrackBar2->show();
    SetPositionMax(Velloran1.Duration());
    TrackBar2->SetValue(1 - Velloran1.Volume());
  } catch (...) {
    return;  // a failed Play ends the handler quietly
  }
  setWindowTitle(kCaption + CURRENT_PATH);
  RecordHistory();
}

void TMain1::InternetBtn1Click() {
  if (InternetBtn1->Tag == 0) {
    Edit1->show();
    InternetBtn1->Tag = 1;
    Edit1->setFocus();
    return;
  }
  CloseCurrentSource();
  Velloran1.SetOptions(kIcyOptions);
  OpenMedia(Edit1->text().trimmed());
  InternetBtn1->Tag = 0;
  Edit1->hide();
}

void TMain1::Edit1KeyDown(int key) {
  if (key != Qt::Key_Return && key != Qt::Key_Enter) return;
  CloseCurrentSource();
  const QString typed = Edit1->text();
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
  RecordHistory();
}

void TMain1::Edit1DblClick() { Edit1->hide(); }

void TMain1::PlayBtnClick() {
  if (Velloran1.Duration() == 0) return;
  try {
    SetPositionMax(Velloran1.Duration());
    Velloran1.SetVideoFilters("setpts=1.0*PTS");
    Velloran1.SetAudioFilters("atempo=1.0");
    Velloran1.Play();
  } catch (...) {
    // Play errors are ignored.
  }
}

void TMain1::StopBtnClick() { Velloran1.Pause(); }

void TMain1::StepFrwdBtnClick() { Velloran1.StepForward(); }

// The player reports positions in the media's own seconds at every speed, so the bar's
// maximum stays the length.
void TMain1::SlowBtnClick() {
  SetPositionMax(Velloran1.Duration());
  Velloran1.SetVideoFilters("setpts=2.0*PTS");
  Velloran1.SetAudioFilters("atempo=0.5");
}

// The video clock stays the master from here on; Play and Slower leave it. A source without
// video is clocked by its sound all the same.
void TMain1::FastBtnClick() {
  SetPositionMax(Velloran1.Duration());
  Velloran1.SetClockType(TAVClock::clVideo);
  Velloran1.SetVideoFilters("setpts=0.5*PTS");
  Velloran1.SetAudioFilters("atempo=2.0");
}

void TMain1::TrackBar1Change() {
  if (TrackBar1->Tag != 0) return;
  FSourceEnded = false;
  Velloran1.SetPosition(TrackBar1->Value());
}

void TMain1::TrackBar2Change() { Velloran1.SetVolume(1 - TrackBar2->Value()); }

void TMain1::Timer1Timer() {
  if (TabControl1->currentWidget() != TabItem1) return;
  // A thumb the user holds stays where it is dragged.
  if (TrackBar1->isSliderDown()) return;
  TrackBar1->Tag = 1;
  try {
    TrackBar1->SetValue(Velloran1.Position());
  } catch (...) {
    // The bar keeps its value.
  }
  TrackBar1->Tag = 0;
}

void TMain1::Timer2Timer() {
  if (MEDIA_CTN <= 0) return;
  const double duration = Velloran1.Duration();
  const double position = Velloran1.Position();
  const double lastPosition = std::exchange(FLastQueuePosition, position);
  // A source without a known length reaches its end only when the player reports one.
  if (duration <= 0 && !FSourceEnded) return;
  // At the end of a short source the audio clock stops short of 99.5 % (by the
  // device latency), so an entry also counts as ended once the player reported its
  // end and the position stood still since the last tick.
  const bool reachedEnd = position >= duration - kQueueEndShare * duration;
  const bool stoodStill =
      FSourceEnded && !Velloran1.Paused() && std::abs(position - lastPosition) < kStillSeconds;
  if (!reachedEnd && !stoodStill) return;
  if (MPLAY_CTN >= MEDIA_CTN) return;
  ++MPLAY_CTN;
  const QString& entry = MEDIA_ARR[static_cast<size_t>(MPLAY_CTN)];
  CloseCurrentSource();
  OpenMedia(entry);
  Edit1->setText(entry);
  CURRENT_PATH = entry;
  try {
    Velloran1.Play();
  } catch (...) {
    // Play errors are ignored.
  }
  Edit1->setText(CURRENT_PATH);
  Edit1->show();
  RecordHistory();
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
}

}  // namespace velloran
