// TPlayerCore: construction, destruction, open entry point, timers and logging.
#include "playercore.h"
#include "textsubtitles.h"

#include "averror.h"
#include "avlib.h"

namespace velloran {

namespace {
// The markers' data points at these texts; queues and decoders compare addresses only.
const char kFlushText[] = "FLUSH";
const char kEofText[] = "EOF";

constexpr int kKeepAwakeIntervalMs = 30000;
constexpr int kStateIntervalMs = 50;

PAVPacket NewMarker(const char* text) {
  PAVPacket marker(av_packet_alloc());
  if (marker == nullptr) throw std::bad_alloc();
  marker->data = reinterpret_cast<uint8_t*>(const_cast<char*>(text));
  marker->size = 0;
  return marker;
}
}  // namespace

TPlayerCore::TPlayerCore(TAVPlayer& face, THostLoop& hostLoop) : FFace(face), FHostLoop(hostLoop) {
  SetVolume(1.0);
  LoadAudioLibraries();
  FFlushPkt = NewMarker(kFlushText);
  FEofPkt = NewMarker(kEofText);
  FAudioOut.PlayingFrame.reset(av_frame_alloc());
  if (FAudioOut.PlayingFrame == nullptr) throw std::bad_alloc();
  FTimer = FHostLoop.StartTimer(kKeepAwakeIntervalMs, [this] { KeepAwakeTick(); });
}

TPlayerCore::~TPlayerCore() {
  FHostLoop.StopTimer(FTimer);
  // Also after a failed open, whose partial state only a close releases.
  if (FSource.State() != TSourceState::Closed || Playing()) CloseMovie();
  DisableStateTimer();
  {
    std::lock_guard lock(FShared.Mutex);
    while (!FShared.Views.empty()) FShared.Views.pop_back();
  }
}

void TPlayerCore::SetPlaybackFinished() { FSource.Finish(); }

void TPlayerCore::OpenMovie(const std::string& AMovie, bool Paused, bool Block) {
  AssertUIThread();
  // Closes a playing source, and equally what a failed or still running earlier
  // open left behind, so that nothing of it leaks.
  if (FSource.State() != TSourceState::Closed || Playing()) CloseMovie();
  FSource.BeginOpen();
  FAbortRequest = false;
  FOpen.Movie = AMovie;
  FOpen.InitPaused = Paused;
  FBlockOpen = Block;
  if (Block) {
    DoOpen();  // raises "Failed to open the file:..." on failure
  } else {
    FOpenThread = std::make_unique<TEngineThread>(
        "open", [this] { DoOpen(); }, false);
  }
  EnableStateTimer();
}

void TPlayerCore::EnableStateTimer() {
  if (FStateTimer == 0) FStateTimer = FHostLoop.StartTimer(kStateIntervalMs, [this] { StateTimerTick(); });
}

void TPlayerCore::DisableStateTimer() {
  if (FStateTimer == 0) return;
  FHostLoop.StopTimer(FStateTimer);
  FStateTimer = 0;
}

void TPlayerCore::KeepAwakeTick() {
  if (Playing()) FHostLoop.KeepAwake();
}

void TPlayerCore::ReportSourceLost(const std::string& detail) {
  {
    std::lock_guard lock(FErrorLock);
    FLastErrorMessage = "Lost the connection to the source: " + detail;
    FSource.Lose();
  }
  FSourceLostPending = true;
}

int TPlayerCore::ReadPacket(AVPacket* pkt) {
  return FOpen.Device ? FOpen.Device->ReadPacket(FOpen.Ic.get(), pkt) : av_read_frame(FOpen.Ic.get(), pkt);
}

// A header that says less than the content has: the length grows as the packets read pass it.
void TPlayerCore::GrowDurationToContent() {
  if (!FSource.Open() || FOpen.Infinite || FEndTime != AV_NOPTS_VALUE) return;
  const double readEnd = FRead.End;
  if (std::isnan(readEnd)) return;
  const double content = readEnd - PositionBaseSeconds();
  if (content > FOpen.Duration + kDurationSlack) FOpen.Duration = content;
}

void TPlayerCore::StateTimerTick() {
  GrowDurationToContent();
  // The loss first: the end of what arrived before it follows.
  if (FSourceLostPending.exchange(false) && FFace.OnConnectionError)
    FFace.OnConnectionError(&FFace, LastErrorMessage());
  if (FSource.TakeFinish() && Playing()) {
    if (FFace.OnPlaybackFinished) FFace.OnPlaybackFinished(&FFace);
    if (FLoop) SetPosition(0);
  }
}

void TPlayerCore::Log(int level, const std::string& text) {
  if (level <= kFFmpegErrorLevel) {
    ++FErrorCount;
    std::lock_guard lock(FErrorLock);
    if (!FSource.Lost()) FLastErrorMessage = text;  // a lost source stays the last error
  }
  if (FFace.OnLog) FFace.OnLog(&FFace, level, text);
}

int TPlayerCore::GetLevel() { return LevelToFFmpeg(FLogLevel); }

std::string TPlayerCore::LastErrorMessage() const {
  std::lock_guard lock(FErrorLock);
  return FLastErrorMessage;
}

}  // namespace velloran
