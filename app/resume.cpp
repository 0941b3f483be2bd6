// TMain1: starting files where they were left.
#include <QLabel>
#include <QTimer>
#include <cmath>

#include "dialogs.h"
#include "errorreport.h"
#include "mainmedia.h"
#include "table.h"

namespace velloran {

namespace {
constexpr int kResumeSaveMs = 10000;

QString MinutesSeconds(double seconds) {
  // Negative positions show as 0:00. Rounding to whole seconds turns 125.6 s into 126, shown as
  // "2:06".
  const long long total = std::llround(std::max(seconds, 0.0));
  return QStringLiteral("%1:%2").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
}
}  // namespace

void TMain1::OpenResumeStore() {
  FResume = std::make_unique<TResumeStore>(ROOTPATH + FILE_DELIM + QStringLiteral("Positions.cds"));
  try {
    const QString note = FResume->Open();
    if (!note.isEmpty()) FDialogs.Notice(note);
  } catch (const ETableError& error) {
    // Files then start at their beginning; the lists are not affected.
    FDialogs.Notice(QString::fromStdString(error.what()));
    // With no store, RememberPlayingPosition and ResumeIfLeft return at once, since both check
    // FResume first.
    FResume.reset();
  }
  // The timer starts even without a store; each tick then does nothing.
  FResumeTimer = new QTimer(this);
  FResumeTimer->setInterval(kResumeSaveMs);
  connect(FResumeTimer, &QTimer::timeout, this, Guarded(this, &TMain1::RememberPlayingPosition));
  FResumeTimer->start();
}

void TMain1::RememberPlayingPosition() {
  // A position is saved only while a path is known and the source is open, checked once every ten
  // seconds by the timer.
  if (!FResume || FPlayingPath.isEmpty() || !Velloran1.SourceOpen()) return;
  FResume->Remember(FPlayingPath, Velloran1.Position(), Velloran1.Duration());
}

void TMain1::ResumeIfLeft() {
  if (!FResume || !Velloran1.SourceOpen()) return;
  const double position = FResume->StartPosition(FPlayingPath);
  // When WorthResuming declines, playback stays where it is, with no status text.
  if (!TResumeStore::WorthResuming(position, Velloran1.Duration())) return;
  Velloran1.SetPosition(position);
  const QString queue = PlayQueue.StatusText();
  const QString resumed = QStringLiteral("Resumed at ") + MinutesSeconds(position);
  // The resume note is added after the queue's status, so one does not hide the other.
  Label1->setText(queue.isEmpty() ? resumed : queue + QStringLiteral(", ") + resumed);
}

}  // namespace velloran
