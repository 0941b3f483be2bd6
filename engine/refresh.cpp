// TAVPlayer: the refresh thread (which picture is due, late drop, hand-over to the views).
#include <chrono>
#include <cmath>
#include <thread>

extern "C" {
#include <libavutil/time.h>
}

#include "bitmap.h"
#include "player.h"

namespace velloran {

namespace {
constexpr double kSyncThresholdMin = 0.04;
constexpr double kSyncThresholdMax = 0.1;
constexpr double kFrameDuplicationThreshold = 0.1;
constexpr double kExternalSpeedMin = 0.900;
constexpr double kExternalSpeedMax = 1.010;
constexpr double kExternalSpeedStep = 0.001;
constexpr int kQueueLowMark = 2;
constexpr int kQueueHighMark = 10;
constexpr int kRefreshMs = 5;
constexpr int kAudioOnlyRefreshMs = 20;
constexpr int kCoverPauseMs = 100;
constexpr double kStartBufferLimit = 0.5;
constexpr double kAlignWaitLimit = 0.5;
constexpr double kDriftTolerance = 0.010;
constexpr double kDriftGain = 0.25;

double Now() { return MonotonicSeconds(); }
void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
}  // namespace

void TAVPlayer::RefreshThreadBody() {
  while (!FAbortRequest) {
    if (!FRefresh && !FPaused) {
      FRefresh = true;
      RefreshPicture();
      FRefresh = false;
    }
    SleepMs(FAudioStream != nullptr && FVideoStream == nullptr ? kAudioOnlyRefreshMs : kRefreshMs);
  }
}

// Applies what other threads posted to the frame timer: a restart (pictures flushed) drops
// any pause shift posted before it.
void TAVPlayer::ApplyFrameTimerRequests() {
  const double shift = FFrameTimerShift.exchange(0);
  if (FFrameTimerRestart.exchange(false))
    frame_timer = Now();
  else
    frame_timer += shift;
}

void TAVPlayer::RefreshPicture() {
  ApplyFrameTimerRequests();
  if (!FPaused && MasterClockKind() == TAVClock::clExternal && FIsRealTime) TuneExternalClockSpeed();
  AVStream* video = FVideoStream;
  if (video == nullptr) {
    if (FAudioStream != nullptr) DisplayCurrent();
    return;
  }
  if (HoldForStartBuffer(video)) return;
  for (;;) {
    if (pictq->nb_remaining() == 0) return;
    PVideoFrame last = pictq->peek_last();
    PVideoFrame vp = pictq->peek();
    if (vp->serial != FVideoQ->Serial()) {
      pictq->next();
      continue;
    }
    if (last->serial != vp->serial) frame_timer = Now();
    if (FAlignToClock) {
      if (!PictureReachedClock(vp)) return;
      FAlignToClock = false;
      frame_timer = Now();
      if (!std::isnan(vp->pts)) UpdateVideoClock(vp->pts, vp->serial);
    } else if (!FPaused) {
      const double delay = AdjustFrameDelay(PictureDuration(last, vp));
      const double time = Now();
      if (time < frame_timer + delay) return;
      frame_timer += delay;
      if (delay > 0 && time - frame_timer > kSyncThresholdMax) frame_timer = time;
      if (!std::isnan(vp->pts)) UpdateVideoClock(vp->pts, vp->serial);
      if (pictq->nb_remaining() > 1) {
        const double duration = PictureDuration(vp, pictq->peek_next());
        if ((FStep & kStepVideoPart) == 0 && FFrameDrop && time > frame_timer + duration) {
          ++FDroppedPictures;
          pictq->next();
          continue;
        }
      }
    }
    if (FSubtitleStream != nullptr) ExpireSubtitles();
    DisplayCurrent();
    pictq->next();
    if (FStep != 0) FinishStepPart(kStepVideoPart);
    return;
  }
}

// At the start of playback the first picture is shown at once, then pictures and sound
// wait together until the picture queue is full, so that the first pictures (which pay
// for fresh buffers) are not late against a clock that already runs.
bool TAVPlayer::HoldForStartBuffer(const AVStream* video) {
  if (FStartBuffered) return false;
  if (FStep != 0 || FShownPictures == 0) return false;
  if (FStartBufferSince == 0) FStartBufferSince = Now();
  const bool attachedPicture = (video->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
  const bool full = pictq->nb_remaining() >= pictq->MaxSize() - 1;
  const bool drained = viddec != nullptr && viddec->Finished() != 0;
  if (!attachedPicture && !full && !drained && Now() - FStartBufferSince < kStartBufferLimit) return true;
  FStartBuffered = true;
  frame_timer = Now();
  ArmClockAlignment();
  return false;
}

// When playback starts the next picture waits until the master clock has reached its time
// (or is late), instead of being timed from the previous picture, so that sound and
// pictures start together rather than converging from the output latency.
void TAVPlayer::ArmClockAlignment() {
  if (FStep != 0 || MasterClockKind() == TAVClock::clVideo) return;
  FAlignToClock = true;
  FAlignSince = Now();
}

bool TAVPlayer::PictureReachedClock(PVideoFrame vp) const {
  if (FStep != 0 || std::isnan(vp->pts)) return true;
  const double master = MasterClockValue();
  if (std::isnan(master)) return Now() - FAlignSince >= kAlignWaitLimit;  // the master never came
  const double ahead = vp->pts - master;
  return ahead <= 0 || ahead >= max_frame_duration;
}

double TAVPlayer::PictureDuration(PVideoFrame a, PVideoFrame b) const {
  if (a->serial != b->serial) return 0;
  const double d = b->pts - a->pts;
  if (std::isnan(d) || d <= 0 || d > max_frame_duration) return a->duration;
  return d;
}

double SyncedFrameDelay(double delay, double diff, double maxFrameDuration) {
  const double threshold = std::max(kSyncThresholdMin, std::min(kSyncThresholdMax, delay));
  if (std::isnan(diff) || std::fabs(diff) >= maxFrameDuration) return delay;
  if (diff <= -threshold) return std::max(0.0, delay + diff);
  if (diff >= threshold && delay > kFrameDuplicationThreshold) return delay + diff;
  if (diff >= threshold) return 2 * delay;
  // Inside the threshold a drifting master (every audio device runs on its own clock) is
  // followed gently, so the error does not settle at the threshold.
  if (std::fabs(diff) > kDriftTolerance) return std::max(0.0, delay + diff * kDriftGain);
  return delay;
}

double TAVPlayer::AdjustFrameDelay(double delay) const {
  if (MasterClockKind() == TAVClock::clVideo) return delay;
  return SyncedFrameDelay(delay, vidclk.ClockValue() - MasterClockValue(), max_frame_duration);
}

void TAVPlayer::TuneExternalClockSpeed() {
  const double s = extclk.Speed();
  const bool video = FVideoStream != nullptr, audio = FAudioStream != nullptr;
  const int videoPackets = FVideoQ->NbPackets(), audioPackets = FAudioQ->NbPackets();
  if ((video && videoPackets <= kQueueLowMark) || (audio && audioPackets <= kQueueLowMark))
    extclk.ChangeClockSpeed(std::max(kExternalSpeedMin, s - kExternalSpeedStep));
  else if ((video && videoPackets > kQueueHighMark) || (audio && audioPackets > kQueueHighMark))
    extclk.ChangeClockSpeed(std::min(kExternalSpeedMax, s + kExternalSpeedStep));
  else if (s != 1.0)
    extclk.ChangeClockSpeed(s + kExternalSpeedStep * (1.0 - s) / std::fabs(1.0 - s));
}

void TAVPlayer::UpdateVideoClock(double pts, int serial) {
  vidclk.UpdateClock(pts, serial);
  extclk.FollowClock(vidclk);
}

void TAVPlayer::DisplayCurrent() {
  if (FVideoStream != nullptr)
    DisplayPicture();
  else if (FAudioStream != nullptr)
    DisplayCover();
}

void TAVPlayer::DisplayPicture() {
  FCurrentVP = pictq->peek();
  DrawSubtitle(FCurrentVP);
  FHostLoop.Sync().Synchronize([this] { ShowOnViews(); });
}

void TAVPlayer::ShowOnViews() {
  if (FAbortRequest || FCurrentVP == nullptr) return;
  AVFrame*& picture = FCurrentVP->bmp;
  std::vector<IAVView*> views;
  {
    std::lock_guard lock(FMutex);
    views = FViewList;
  }
  try {
    if (picture != nullptr) {
      if (OnVideoDisplay) OnVideoDisplay(this, picture);
      // Every registered view gets the picture; it is released after the last one.
      if (!views.empty()) {
        for (IAVView* view : views) view->ShowFrame(picture);
        av_frame_free(&picture);
      }
      ++FShownPictures;
    }
  } catch (...) {
    if (!views.empty()) av_frame_free(&picture);
    throw;
  }
  if (FFrameNumber == 0) FFPSTime = Now();
  ++FFrameNumber;
  const auto seconds = static_cast<int>(Now() - FFPSTime);
  FFps = static_cast<double>(FFrameNumber) / (seconds == 0 ? 1 : seconds);
}

void TAVPlayer::DisplayCover() {
  {
    std::lock_guard lock(FMutex);
    if (FCoverImage.Width() == 0 || FCoverImage.Height() == 0) return;
  }
  FCurrentVP = &pictq->Entry(0);
  FFrameCover = av_frame_alloc();
  if (FFrameCover == nullptr) return;
  FCurrentVP->bmp = FFrameCover;
  FHostLoop.Sync().Synchronize([this] {
    TBitmapData data;
    std::unique_lock lock(FMutex);
    if (!FCoverImage.Map(TMapAccess::Read, data)) return;
    FFrameCover->data[0] = data.Data;
    FFrameCover->linesize[0] = data.Pitch;
    FFrameCover->width = data.Width;
    FFrameCover->height = data.Height;
    FFrameCover->format = AV_PIX_FMT_BGRA;
    lock.unlock();
    ShowOnViews();
    lock.lock();
    FCoverImage.Unmap(data);
  });
  // The wrapper never owns the pixels.
  if (FCurrentVP->bmp != nullptr) av_frame_free(&FCurrentVP->bmp);
  FCurrentVP->bmp = nullptr;
  FFrameCover = nullptr;
  SleepMs(kCoverPauseMs);
}

}  // namespace velloran
