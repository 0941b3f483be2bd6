// TPlayerCore: master clock choice, pause and single step.

#include "playercore.h"
#include "uithreadcheck.h"

namespace velloran {

// A still picture (cover art) sets the video clock once and never again: it is no video to
// follow, so such a source is clocked by its sound.
bool TPlayerCore::HasMovingVideo() const {
  const AVStream* stream = Video().Stream;
  return stream != nullptr && (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0;
}

TAVClock TPlayerCore::MasterClockKind() const {
  switch (FClockType.load()) {
    case TAVClock::clVideo:
      if (HasMovingVideo()) return TAVClock::clVideo;
      return Audio().Stream != nullptr ? TAVClock::clAudio : TAVClock::clExternal;
    case TAVClock::clAudio: return Audio().Stream != nullptr ? TAVClock::clAudio : TAVClock::clExternal;
    case TAVClock::clExternal: break;
  }
  return TAVClock::clExternal;
}

double TPlayerCore::MasterClockValue() const {
  switch (MasterClockKind()) {
    case TAVClock::clVideo: return vidclk.ClockValue();
    case TAVClock::clAudio: return audclk.ClockValue();
    case TAVClock::clExternal: break;
  }
  return extclk.ClockValue();
}

void TPlayerCore::AssertUIThread(std::source_location where) const {
  RequireUIThread(FHostLoop, where.function_name());
}

void TPlayerCore::TogglePause() {
  if (FPaused) {
    // The time spent paused moves the next picture's due time; the refresh thread applies it.
    AddFrameTimerShift(ResumeVideoTiming(vidclk, 0.0, MonotonicSeconds(), FRead.PauseReturn != AVERROR(ENOSYS)));
  }
  extclk.UpdateClock(extclk.ClockValue(), extclk.Serial());
  const bool paused = !FPaused;
  FPaused = paused;
  audclk.SetPaused(paused);
  vidclk.SetPaused(paused);
  extclk.SetPaused(paused);
}

void TPlayerCore::Play() {
  AssertUIThread();
  std::lock_guard lock(FPauseLock);
  FStep = 0;  // a step under way no longer pauses
  if (FPaused) TogglePause();
}

void TPlayerCore::Pause() {
  AssertUIThread();
  RequestPause();
}

void TPlayerCore::RequestPause() {
  std::lock_guard lock(FPauseLock);
  FStep = 0;
  if (!FPaused) TogglePause();
}

void TPlayerCore::StepForward() {
  AssertUIThread();
  RequestStep();
}

void TPlayerCore::RequestStep() {
  std::lock_guard lock(FPauseLock);
  StepLocked();
}

void TPlayerCore::RequestStepIfPaused() {
  std::lock_guard lock(FPauseLock);
  // A step under way (a seek served just before this one) starts over for the new position.
  if (FPaused || FStep != 0) StepLocked();
}

void TPlayerCore::StepLocked() {
  if (FPaused) TogglePause();
  int parts = 0;
  if (Video().Stream != nullptr) parts |= kStepVideoPart;
  if (Audio().Stream != nullptr) parts |= kStepAudioPart;
  FStep = parts;
}

void TPlayerCore::FinishStepPart(int part) {
  std::lock_guard lock(FPauseLock);
  if ((FStep & part) == 0 || FPaused) return;
  FStep = FStep & ~part;
  if (FStep == 0) TogglePause();
}

void TPlayerCore::AddFrameTimerShift(double seconds) {
  double shift = FRefresh.TimerShift.load();
  while (!FRefresh.TimerShift.compare_exchange_weak(shift, shift + seconds)) {
  }
}

}  // namespace velloran
