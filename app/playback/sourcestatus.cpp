// TMain1: what the window shows about the source beyond the picture: a network start
// file opened without holding up the window, a source that failed or stalls, and the
// title a radio stream sends.
#include <QLabel>
#include <QTimer>
#include <utility>

#include "appstrings.h"
#include "dialogs.h"
#include "mainmedia.h"
#include "openfailuretext.h"

namespace velloran {

namespace {
constexpr int kStatusIntervalMs = 200;
const QString kBuffering = QStringLiteral("Buffering\u2026");
}  // namespace

void TMain1::ConnectSourceStatus() {
  Velloran1.OnStart = [this](TAVPlayer*) { FAwaitingStart = false; };
  Velloran1.OnConnectionError = [this](TAVPlayer*, const std::string& text) {
    SourceConnectionError(QString::fromStdString(text));
  };
  FStatusTimer = new QTimer(this);
  FStatusTimer->setInterval(kStatusIntervalMs);
  connect(FStatusTimer, &QTimer::timeout, this, [this] { SourceStatusTick(); });
  FStatusTimer->start();
}

void TMain1::DisconnectSourceStatus() {
  FStatusTimer->stop();
  Velloran1.OnStart = nullptr;
  Velloran1.OnConnectionError = nullptr;
}

// The open runs on the engine's open thread; OnStart or OnConnectionError tells how it went.
void TMain1::OpenStartAddress() {
  CloseCurrentSource();
  Velloran1.SetOptions(PARM_FILE.left(7) == QLatin1String("http://") ? std::vector<std::string>{"icy=1"}
                                                                     : std::vector<std::string>{});
  PlayQueue.EntryStarted();
  FAwaitingStart = true;
  CURRENT_PATH = PARM_FILE;
  Velloran1.OpenMovie(PARM_FILE.toStdString(), false, false);
}

void TMain1::SourceConnectionError(const QString& text) {
  if (!FAwaitingStart) {
    // A source lost while it played; an open that a newer open closed says nothing.
    if (Velloran1.SourceOpen()) Label1->setText(text);
    return;
  }
  // A failed open reads as a blocking open's failure does. The open thread waits for this
  // handler, so the notice comes after it.
  FAwaitingStart = false;
  const QString notice = OpenFailureNotice(Velloran1.OpenFailure());
  QTimer::singleShot(0, this, [this, notice] { FDialogs.Notice(notice); });
}

void TMain1::SourceStatusTick() {
  ShowBuffering(Velloran1.Buffering());
  ShowStreamTitle(StreamTitle(Velloran1.GetShoutcastMeta()));
}

void TMain1::ShowBuffering(bool buffering) {
  if (buffering == FShowingBuffering) return;
  FShowingBuffering = buffering;
  if (buffering) {
    FStatusBeforeBuffering = Label1->text();
    Label1->setText(kBuffering);
  } else if (Label1->text() == kBuffering) {
    // A loss reported meanwhile stays.
    Label1->setText(FStatusBeforeBuffering);
  }
}

void TMain1::ShowStreamTitle(const QString& title) {
  if (title == FStreamTitle) return;
  const QString shownTitle = std::exchange(FStreamTitle, title);
  // The caption the title is added to: the one it has, unless it is the titled one.
  if (shownTitle.isEmpty() || windowTitle() != FCaptionBase + QStringLiteral(" - ") + shownTitle)
    FCaptionBase = windowTitle();
  if (title.isEmpty()) {
    setWindowTitle(FCaptionBase);
    if (Label1->text() == shownTitle) Label1->clear();
    return;
  }
  setWindowTitle(FCaptionBase + QStringLiteral(" - ") + title);
  if (FShowingBuffering)
    FStatusBeforeBuffering = title;
  else
    Label1->setText(title);
}

}  // namespace velloran
