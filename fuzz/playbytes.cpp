/*
 * Plays one byte buffer headless: the bytes are registered as an in-memory host stream whose key
 * names a "stream:" source, a manual host loop drives the player, a view counts pictures and a
 * callback counts audio blocks. When the open succeeds, play runs to the picture and audio targets
 * or the time bound, seeks to the middle, plays again, pauses and steps; the movie is closed
 * whether or not it opened.
 */
#include "playbytes.h"

#include <atomic>
#include <memory>

#include "averror.h"
#include "avlib.h"
#include "install.h"
#include "player.h"
#include "streamprotocol.h"

namespace velloran::fuzz {

namespace {

// Counts pictures; touches every row of each, so that a picture with bad geometry shows.
struct TCountingView : IAVView {
  int Pictures = 0;
  uint64_t Checksum = 0;
  void ShowFrame(AVFrame* frame) override {
    ++Pictures;
    if (frame->data[0] == nullptr) return;
    for (int y = 0; y < frame->height; ++y)
      Checksum += frame->data[0][static_cast<std::ptrdiff_t>(y) * frame->linesize[0] + (frame->width - 1) * 4];
  }
  void SetVideoSize(int, int) override {}
  void Clear(uint32_t) override {}
};

// Keeps the bytes registered as a host stream for the duration of one case.
class TRegisteredBytes {
 public:
  // Adding in the constructor and removing in the destructor keeps the stream registered exactly
  // as long as the case, even when OpenMovie throws.
  explicit TRegisteredBytes(const std::vector<uint8_t>& bytes)
      : FKey(HostStreams().Add(std::make_shared<TMemoryHostStream>(bytes))) {}
  ~TRegisteredBytes() { HostStreams().Remove(FKey); }
  TRegisteredBytes(const TRegisteredBytes&) = delete;
  TRegisteredBytes& operator=(const TRegisteredBytes&) = delete;
  int Key() const { return FKey; }

 private:
  int FKey;
};

}  // namespace

void PrepareEngine() {
  // A function-local static is initialized once, even with concurrent callers, so the fuzz target
  // and PlayBytes may both call this.
  static const bool prepared = [] {
    InstallEngineInputs();
    LoadAudioLibraries();
    return true;
  }();
  (void)prepared;
}

TPlayOutcome PlayBytes(const std::vector<uint8_t>& bytes, const std::string& extension, const TPlayLimits& limits) {
  PrepareEngine();
  TRegisteredBytes registered(bytes);
  TManualHostLoop loop;
  TCountingView view;
  std::atomic<int> audioBlocks{0};
  TPlayOutcome outcome;
  {
    // The player lives in this inner scope so it is destroyed before the counts are read, while
    // the view and counter it refers to, declared earlier, still exist.
    TAVPlayer player(loop);
    player.SetLogLevel(TAVLogLevel::llPanic);
    player.RegisterView(&view);
    player.OnAudioBuffer = [&audioBlocks](TAVPlayer*, uint8_t*, int) { ++audioBlocks; };
    try {
      // The key plus the hint, as "stream:3.mp4"; an empty hint gives "stream:3".
      player.OpenMovie("stream:" + std::to_string(registered.Key()) + extension);
      outcome.opened = true;
    } catch (const EAVError&) {
      // A source the engine refuses: the case ends with the close.
    }
    if (outcome.opened) {
      loop.RunUntil([&] { return view.Pictures >= limits.pictures && audioBlocks >= limits.audioBlocks; },
                    limits.playTime);
      const int before = view.Pictures;
      const double duration = player.Duration();
      // A seek is tried only when a positive duration is known.
      if (duration > 0) player.SetPosition(duration / 2);
      loop.RunUntil([&] { return view.Pictures >= before + limits.pictures; }, limits.playTime);
      player.Pause();
      player.StepForward();
      loop.RunFor(std::chrono::milliseconds(20));
    }
    player.CloseMovie();
    player.UnRegisterView(&view);
    // Cleared because the callback captures the local counter by reference.
    player.OnAudioBuffer = nullptr;
  }
  outcome.pictures = view.Pictures;
  outcome.audioBlocks = audioBlocks;
  return outcome;
}

}  // namespace velloran::fuzz
