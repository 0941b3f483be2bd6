// TAVPlayer: master clock choice, pause and single step.
#include "player.h"

namespace velloran {

// A still picture (cover art) sets the video clock once and never again: it is no video to
// follow, so such a source is clocked by its sound.
bool TAVPlayer::HasMovingVideo() const {
  const AVStream* stream = FVideoStream;
  return stream != nullptr && (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0;
}

TAVClock TAVPlayer::MasterClockKind() const {
  switch (FClockType.load()) {
    case TAVClock::clVideo:
      if (HasMovingVideo()) return TAVClock::clVideo;
      return FAudioStream != nullptr ? TAVClock::clAudio : TAVClock::clExternal;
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
    frame_timer =
        ResumeVideoTiming(vidclk, frame_timer, MonotonicSeconds(), FReadPauseReturn != AVERROR(ENOSYS));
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
