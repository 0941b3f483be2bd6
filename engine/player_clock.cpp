// TAVPlayer: master clock choice, pause and single step.
#include "player.h"

namespace velloran {

TAVClock TAVPlayer::MasterClockKind() const {
  switch (FClockType.load()) {
    case TAVClock::clVideo:
      return FVideoStream != nullptr ? TAVClock::clVideo : TAVClock::clAudio;
    case TAVClock::clAudio:
      return FAudioStream != nullptr ? TAVClock::clAudio : TAVClock::clExternal;
    case TAVClock::clExternal:
      break;
  }
  return TAVClock::clExternal;
}

double TAVPlayer::MasterClockValue() const {
  switch (MasterClockKind()) {
    case TAVClock::clVideo: return vidclk.ClockValue();
    case TAVClock::clAudio: return audclk.ClockValue();
    case TAVClock::clExternal: break;
  }
  return extclk.ClockValue();
}

void TAVPlayer::TogglePause() {
  std::lock_guard lock(FPauseLock);
  if (FPaused) {
    frame_timer = frame_timer + MonotonicSeconds() - vidclk.LastUpdated();
    if (FReadPauseReturn != AVERROR(ENOSYS)) vidclk.SetPaused(false);
    vidclk.UpdateClock(vidclk.ClockValue(), vidclk.Serial());
  }
  extclk.UpdateClock(extclk.ClockValue(), extclk.Serial());
  const bool paused = !FPaused;
  FPaused = paused;
  audclk.SetPaused(paused);
  vidclk.SetPaused(paused);
  extclk.SetPaused(paused);
}

void TAVPlayer::Play() {
  if (!FPaused) return;
  TogglePause();
  FStep = 0;
}

void TAVPlayer::Pause() {
  if (FPaused) return;
  TogglePause();
  FStep = 0;
}

void TAVPlayer::StepForward() {
  if (FPaused) TogglePause();
  if (FVideoStream != nullptr) FStep |= 2;
  if (FAudioStream != nullptr) FStep |= 1;
}

}  // namespace velloran
