// TMain1: starting files where they were left (the logic is the playback controller's).
#include <QLabel>
#include <QTimer>

#include "dialogs.h"
#include "errorreport.h"
#include "mainmedia.h"
#include "table.h"

namespace velloran {

namespace {
constexpr int kResumeSaveMs = 10000;
}  // namespace

void TMain1::OpenResumeStore() {
  auto store = std::make_unique<TResumeStore>(ROOTPATH + FILE_DELIM + QStringLiteral("Positions.cds"));
  try {
    const QString note = store->Open();
    if (!note.isEmpty()) FDialogs.Notice(note);
    Playback.SetResumeStore(std::move(store));
  } catch (const ETableError& error) {
    // Files then start at their beginning; the lists are not affected.
    FDialogs.Notice(QString::fromStdString(error.what()));
  }
  FResumeTimer = new QTimer(this);
  FResumeTimer->setInterval(kResumeSaveMs);
  connect(FResumeTimer, &QTimer::timeout, this, Guarded(this, &TMain1::RememberPlayingPosition));
  FResumeTimer->start();
}

void TMain1::RememberPlayingPosition() { Playback.RememberPosition(FPlayingPath); }

void TMain1::ResumeIfLeft() {
  const double position = Playback.ResumeAt(FPlayingPath);
  if (position <= 0) return;
  const QString queue = PlayQueue.StatusText();
  const QString resumed = TPlaybackController::ResumedText(position);
  Label1->setText(queue.isEmpty() ? resumed : queue + QStringLiteral(", ") + resumed);
}

}  // namespace velloran
