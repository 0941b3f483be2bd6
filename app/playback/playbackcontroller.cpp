/*
 * Carries out playback actions on a TAVPlayer held by reference. Speeds set the clock and the
 * filters, and seeks are clamped into the source. The volume methods only compute the new level,
 * while FVolumeBeforeMute records a mute. Resume positions go through an optional TResumeStore,
 * and static helpers format times.
 */
#include "playbackcontroller.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace velloran {

void TPlaybackController::SetSpeed(const TSpeed& speed) {
  FSpeed = &speed;
  // A speed without VideoClock leaves the clock as it was; the filters are replaced every time.
  if (speed.VideoClock) FPlayer.SetClockType(TAVClock::clVideo);
  FPlayer.SetVideoFilters(speed.VideoFilters);
  FPlayer.SetAudioFilters(speed.AudioFilters);
}

void TPlaybackController::TogglePause(bool atEnd) {
  if (!FPlayer.SourceOpen()) return;
  if (atEnd) {
    FPlayer.SetPosition(0);
    FPlayer.Play();
  } else if (FPlayer.Paused()) {
    FPlayer.Play();
  } else {
    FPlayer.Pause();
  }
}

void TPlaybackController::SeekTo(double seconds, TAVSeekMode mode) {
  if (!FPlayer.SourceOpen()) return;
  const double duration = FPlayer.Duration();
  double target = std::max(seconds, 0.0);
  // Negative targets become 0, and the upper clamp applies only when the length is known: -5
  // becomes 0, and 700 in a 600 s file becomes 600.
  if (duration > 0) target = std::min(target, duration);
  FPlayer.Seek(target, mode);
}

void TPlaybackController::SeekBy(double seconds, TAVSeekMode mode) { SeekTo(FPlayer.Position() + seconds, mode); }

double TPlaybackController::StepVolume(double delta) {
  // While muted, the step starts from the volume before the mute: muting at 0.6 and then stepping
  // +0.1 gives 0.7.
  const double base = Muted() ? FVolumeBeforeMute : FPlayer.Volume();
  FVolumeBeforeMute = -1;
  return std::clamp(base + delta, 0.0, 1.0);
}

double TPlaybackController::ToggleMute() {
  if (Muted()) return std::exchange(FVolumeBeforeMute, -1.0);
  FVolumeBeforeMute = FPlayer.Volume();
  return 0;
}

double TPlaybackController::SetVolumeTo(double volume) {
  FVolumeBeforeMute = -1;
  return std::clamp(volume, 0.0, 1.0);
}

void TPlaybackController::RememberPosition(const QString& path) {
  if (!FResume || path.isEmpty() || !FPlayer.SourceOpen()) return;
  FResume->Remember(path, FPlayer.Position(), FPlayer.Duration());
}

double TPlaybackController::ResumeAt(const QString& path) {
  if (!FResume || !FPlayer.SourceOpen()) return 0;
  const double position = FResume->StartPosition(path);
  if (!TResumeStore::WorthResuming(position, FPlayer.Duration())) return 0;
  FPlayer.Seek(position, TAVSeekMode::smExact);
  return position;
}

QString TPlaybackController::ResumedText(double seconds) {
  const long long total = std::llround(std::max(seconds, 0.0));
  return QStringLiteral("Resumed at %1:%2").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
}

QString TPlaybackController::FormatTime(double seconds) {
  // Fractions are cut off, and NaN, infinity or negative values read 0: 3725.9 gives 1:02:05.
  const long long total = std::isfinite(seconds) && seconds > 0 ? static_cast<long long>(seconds) : 0;
  return QStringLiteral("%1:%2:%3")
      .arg(total / 3600)
      .arg(total / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(total % 60, 2, 10, QLatin1Char('0'));
}

QString TPlaybackController::TimeText(double position, double duration) {
  const QString total = duration > 0 ? FormatTime(duration) : QStringLiteral("live");
  return FormatTime(position) + QStringLiteral(" / ") + total;
}

}  // namespace velloran
