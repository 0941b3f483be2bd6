// TPlayerCore: the refresh thread (which picture is due, late drop, hand-over to the views).
#include <chrono>
#include <cmath>
#include <thread>

extern "C" {
#include <libavutil/time.h>
}

#include "bitmap.h"
#include "frametiming.h"
#include "playercore.h"

namespace velloran {

namespace {
constexpr int kRefreshMs = 5;
constexpr int kAudioOnlyRefreshMs = 20;
constexpr int kCoverPauseMs = 100;
constexpr double kStartBufferLimit = 0.5;
constexpr double kAlignWaitLimit = 0.5;

double Now() { return MonotonicSeconds(); }
void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
}  // namespace

void TPlayerCore::RefreshThreadBody() {
  while (!FAbortRequest) {
    if (!FPaused) RefreshPicture();
    SleepMs(Audio().Stream != nullptr && Video().Stream == nullptr ? kAudioOnlyRefreshMs : kRefreshMs);
  }
}

// Applies what other threads posted to the frame timer: a restart (pictures flushed) drops
// any pause shift posted before it.
void TPlayerCore::ApplyFrameTimerRequests() {
  const double shift = FRefresh.TimerShift.exchange(0);
  if (FRefresh.TimerRestart.exchange(false))
    FRefresh.FrameTimer = Now();
  else
    FRefresh.FrameTimer += shift;
}

void TPlayerCore::RefreshPicture() {
  ApplyFrameTimerRequests();
  if (!FPaused && MasterClockKind() == TAVClock::clExternal && FOpen.IsRealTime) TuneExternalClockSpeed();
  AVStream* video = Video().Stream;
  if (video == nullptr) {
    if (Audio().Stream != nullptr) DisplayCurrent();
    return;
  }
  if (HoldForStartBuffer(video)) return;
  for (;;) {
    if (Video().Frames->nb_remaining() == 0) return;
    PVideoFrame last = Video().Frames->peek_last();
    PVideoFrame vp = Video().Frames->peek();
    if (vp->serial != Video().Packets->Serial()) {
      Video().Frames->next();
      continue;
    }
    if (last->serial != vp->serial) FRefresh.FrameTimer = Now();
    if (FRefresh.AlignToClock) {
      if (!PictureReachedClock(vp)) return;
      FRefresh.AlignToClock = false;
      FRefresh.FrameTimer = Now();
      if (!std::isnan(vp->pts)) UpdateVideoClock(vp->pts, vp->serial, vp->speed);
    } else if (!FPaused) {
      const TPictureStep step = TimePicture(last, vp);
      if (step == TPictureStep::Wait) return;
      if (!std::isnan(vp->pts)) UpdateVideoClock(vp->pts, vp->serial, vp->speed);
      if (step == TPictureStep::Drop) {
        ++FDroppedPictures;
        Video().Frames->next();
        continue;
      }
    }
    if (Subtitle().Stream != nullptr) ExpireSubtitles();
    const int shownSerial = vp->serial;
    DisplayCurrent();
    Video().Frames->next();
    // A seek served while the picture went to the views flushed it: the step waits for a
    // picture of the new position.
    if (FStep != 0 && shownSerial == Video().Packets->Serial()) FinishStepPart(kStepVideoPart);
    return;
  }
}

// At the start of playback the first picture is shown at once, then pictures and sound
// wait together until the picture queue is full, so that the first pictures (which pay
// for fresh buffers) are not late against a clock that already runs.
bool TPlayerCore::HoldForStartBuffer(const AVStream* video) {
  if (FRefresh.StartBuffered) return false;
  if (FStep != 0 || FShownPictures == 0) return false;
  if (FRefresh.StartBufferSince == 0) FRefresh.StartBufferSince = Now();
  const bool attachedPicture = (video->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
  const bool full = Video().Frames->nb_remaining() >= Video().Frames->MaxSize() - 1;
  const bool drained = Video().Decoder != nullptr && Video().Decoder->Finished() != 0;
  if (!attachedPicture && !full && !drained && Now() - FRefresh.StartBufferSince < kStartBufferLimit) return true;
  FRefresh.StartBuffered = true;
  FRefresh.FrameTimer = Now();
  ArmClockAlignment();
  return false;
}

// When playback starts the next picture waits until the master clock has reached its time
// (or is late), instead of being timed from the previous picture, so that sound and
// pictures start together rather than converging from the output latency.
void TPlayerCore::ArmClockAlignment() {
  if (FStep != 0 || MasterClockKind() == TAVClock::clVideo) return;
  FRefresh.AlignToClock = true;
  FRefresh.AlignSince = Now();
}

bool TPlayerCore::PictureReachedClock(PVideoFrame vp) const {
  if (FStep != 0 || std::isnan(vp->pts)) return true;
  const double master = MasterClockValue();
  if (std::isnan(master)) return Now() - FRefresh.AlignSince >= kAlignWaitLimit;  // the master never came
  const double ahead = vp->pts - master;
  return ahead <= 0 || ahead >= FRefresh.MaxFrameDuration;
}

double TPlayerCore::PictureDuration(PVideoFrame a, PVideoFrame b) const {
  return velloran::PictureDuration(*a, *b, FRefresh.MaxFrameDuration);
}

// Whether picture vp, shown after last, is due now, and whether it is already too late.
TPictureStep TPlayerCore::TimePicture(PVideoFrame last, PVideoFrame vp) {
  TPictureTiming timing;
  timing.gap = PictureDuration(last, vp);
  timing.speed = vp->speed;
  timing.diff = VideoLead();
  timing.mayDrop = (FStep & kStepVideoPart) == 0 && FFrameDrop;
  if (Video().Frames->nb_remaining() > 1) timing.nextGap = PictureDuration(vp, Video().Frames->peek_next());
  double timer = FRefresh.FrameTimer;
  const TPictureStep step = NextPictureStep(timer, timing, Now(), FRefresh.MaxFrameDuration);
  FRefresh.FrameTimer = timer;
  return step;
}

// The lead of the video clock over the master that the delay corrects; NaN when video is master.
double TPlayerCore::VideoLead() const {
  if (MasterClockKind() == TAVClock::clVideo) return NAN;
  return vidclk.ClockValue() - MasterClockValue();
}

void TPlayerCore::TuneExternalClockSpeed() {
  const int videoPackets = Video().Stream != nullptr ? Video().Packets->NbPackets() : -1;
  const int audioPackets = Audio().Stream != nullptr ? Audio().Packets->NbPackets() : -1;
  const double s = extclk.Speed();
  const double tuned = TunedExternalSpeed(s, videoPackets, audioPackets);
  if (tuned != s) extclk.ChangeClockSpeed(tuned);
}

void TPlayerCore::UpdateVideoClock(double pts, int serial, double speed) {
  vidclk.UpdateClock(pts, serial);
  vidclk.SetRate(speed);
  extclk.FollowClock(vidclk);
}

void TPlayerCore::DisplayCurrent() {
  if (Video().Stream != nullptr)
    DisplayPicture();
  else if (Audio().Stream != nullptr)
    DisplayCover();
}

void TPlayerCore::DisplayPicture() {
  FRefresh.Current = Video().Frames->peek();
  DrawSubtitle(FRefresh.Current);
  FHostLoop.Sync().Synchronize([this] { ShowOnViews(); });
}

void TPlayerCore::ShowOnViews() {
  if (FAbortRequest || FRefresh.Current == nullptr) return;
  PAVFrame& picture = FRefresh.Current->bmp;
  std::vector<IAVView*> views;
  {
    std::lock_guard lock(FShared.Mutex);
    views = FShared.Views;
  }
  try {
    if (picture != nullptr) {
      if (FFace.OnVideoDisplay) FFace.OnVideoDisplay(&FFace, picture.get());
      // Every registered view gets the picture; it is released after the last one.
      if (!views.empty()) {
        for (IAVView* view : views) view->ShowFrame(picture.get());
        picture.reset();
      }
      ++FShownPictures;
    }
  } catch (...) {
    if (!views.empty()) picture.reset();
    throw;
  }
  if (FFrameNumber == 0) FFPSTime = Now();
  ++FFrameNumber;
  const auto seconds = static_cast<int>(Now() - FFPSTime);
  FFps = static_cast<double>(FFrameNumber) / (seconds == 0 ? 1 : seconds);
}

void TPlayerCore::DisplayCover() {
  {
    std::lock_guard lock(FShared.Mutex);
    if (FShared.CoverImage.Width() == 0 || FShared.CoverImage.Height() == 0) return;
  }
  FRefresh.Current = &Video().Frames->Entry(0);
  // The wrapper never owns the pixels.
  FRefresh.Current->bmp.reset(av_frame_alloc());
  FRefresh.Cover = FRefresh.Current->bmp.get();
  if (FRefresh.Cover == nullptr) return;
  FHostLoop.Sync().Synchronize([this] {
    TBitmapData data;
    std::unique_lock lock(FShared.Mutex);
    if (!FShared.CoverImage.Map(TMapAccess::Read, data)) return;
    FRefresh.Cover->data[0] = data.Data;
    FRefresh.Cover->linesize[0] = data.Pitch;
    FRefresh.Cover->width = data.Width;
    FRefresh.Cover->height = data.Height;
    FRefresh.Cover->format = AV_PIX_FMT_BGRA;
    lock.unlock();
    ShowOnViews();
    lock.lock();
    FShared.CoverImage.Unmap(data);
  });
  FRefresh.Current->bmp.reset();
  FRefresh.Cover = nullptr;
  SleepMs(kCoverPauseMs);
}

}  // namespace velloran
