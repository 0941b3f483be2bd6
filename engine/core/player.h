#pragma once
// TAVPlayer: plays one media source at a time and drives the views registered with it.
//
// This is the player's public face: operations, properties, facts about what plays, and
// events. Every operation and property write runs on the UI thread, and so do the events;
// the engine's threads and state live behind it in TPlayerCore (playercore.h).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

#include "bitmap.h"
#include "hostloop.h"
#include "logbridge.h"
#include "openfailure.h"
#include "trackfacts.h"
#include "types.h"

namespace velloran {

class TPlayerCore;

class TAVPlayer {
 public:
  explicit TAVPlayer(THostLoop& hostLoop);
  ~TAVPlayer();
  TAVPlayer(const TAVPlayer&) = delete;
  TAVPlayer& operator=(const TAVPlayer&) = delete;

  // Operations.
  // Blocking opens raise EAVOpenError "Failed to open the file:..."; non-blocking ones report
  // through OnConnectionError. Either way OpenFailure tells the cause.
  void OpenMovie(const std::string& AMovie, bool Paused = false, bool Block = true);
  void CloseMovie();
  void Play();
  void Pause();
  void StepForward();
  void RegisterView(IAVView* AView);
  void UnRegisterView(IAVView* AView);
  // A registered view's DisplaySizeHint changed (its size or how it lays the picture out):
  // pictures are scaled to the largest hint from the next decoded one on. A paused picture is
  // decoded again when the views now want it larger.
  void DisplaySizeHintChanged();
  // Called from the destructor, so that bound objects (views) forget this player.
  void AddDestroyObserver(const void* key, std::function<void()> observer);
  void RemoveDestroyObserver(const void* key);
  // The protocol context the source reads through (the I/O context's opaque), or null.
  void* GetProtocol() const;
  // The ICY metadata block received last ("StreamTitle='...';").
  std::string GetShoutcastMeta() const;
  std::string GetShoutcastMetaHeader() const;

  // Design-time properties: they apply to the next open unless said otherwise.
  const std::string& InputFormat() const;
  void SetInputFormat(const std::string& value);
  int ThreadCount() const;
  void SetThreadCount(int value);
  std::string VideoFilters() const;  // a change applies to the playing source
  void SetVideoFilters(const std::string& value);
  std::string AudioFilters() const;  // a change applies to the playing source
  void SetAudioFilters(const std::string& value);
  bool FrameDrop() const;
  void SetFrameDrop(bool value);
  double Volume() const;
  void SetVolume(double value);
  TAVLogLevel LogLevel() const;
  void SetLogLevel(TAVLogLevel value);
  const std::vector<std::string>& Options() const;
  void SetOptions(const std::vector<std::string>& lines);
  const TAVMemoryBitmap& CoverImage() const;
  void SetCoverImage(IAVBitmap& picture);
  TAVClock ClockType() const;
  void SetClockType(TAVClock value);
  bool DisableVideo() const;
  void SetDisableVideo(bool value);
  bool DisableAudio() const;
  void SetDisableAudio(bool value);
  bool DisableSubtitle() const;
  void SetDisableSubtitle(bool value);
  bool RGBMode() const;
  void SetRGBMode(bool value);
  bool HardwareAccelerated() const;
  void SetHardwareAccelerated(bool value);
  bool Loop() const;
  void SetLoop(bool value);
  int Timeout() const;
  void SetTimeout(int value);
  int64_t StartTime() const;
  void SetStartTime(int64_t value);
  int64_t EndTime() const;
  void SetEndTime(int64_t value);
  TAVSeekMode SeekMode() const;
  void SetSeekMode(TAVSeekMode value);
  TAVSeekPositionMode SeekPositionMode() const;
  void SetSeekPositionMode(TAVSeekPositionMode value);

  // What plays: empty until an open has succeeded. Views get facts by value.
  // A source is open: the open succeeded and CloseMovie has not run since. Live streams
  // have no length (Duration is then negative), so this is the test for "anything open".
  bool SourceOpen() const;
  // The pictures carry the source's alpha.
  bool SourceHasAlpha() const;
  // The source is open and a read has waited longer than a moment for its data.
  bool Buffering() const;
  // The source failed while it played (connection lost or silent for Timeout seconds);
  // LastErrorMessage says how. OnConnectionError reported it.
  bool SourceLost() const;
  int VideoStreamCount() const;
  int AudioStreamCount() const;
  int SubtitleStreamCount() const;
  double Duration() const;
  void SetDuration(double value);
  double Position() const;
  // A seek in SeekMode.
  void SetPosition(double value);
  // A seek in the given mode, whatever SeekMode holds.
  void Seek(double value, TAVSeekMode mode);
  int VideoWidth() const;
  int VideoHeight() const;
  bool Paused() const;
  // A single step runs: unpaused until its picture and sound are done, then paused again (a
  // seek while paused shows its picture so).
  bool Stepping() const;
  bool Playing() const;
  // Positions in the kind's stream list; setting one switches streams while playing.
  int VideoStreamIndex() const;
  void SetVideoStreamIndex(int value);
  int AudioStreamIndex() const;
  void SetAudioStreamIndex(int value);
  int SubtitleStreamIndex() const;
  void SetSubtitleStreamIndex(int value);
  // Text subtitle files found beside the source at open ("movie.srt", "movie.en.ass", ...),
  // full paths in the order the tracks list shows them.
  std::vector<std::string> ExternalSubtitleFiles() const;
  // The external file shown instead of the embedded subtitle stream; -1 shows the stream.
  int ExternalSubtitleIndex() const;
  void SetExternalSubtitleIndex(int value);
  // Subtitles are drawn at all (any kind, any source); applies at once.
  bool SubtitlesVisible() const;
  void SetSubtitlesVisible(bool value);
  // Seconds added to every text subtitle's times (positive shows them later); applies at once.
  double SubtitleDelay() const;
  void SetSubtitleDelay(double seconds);
  std::vector<std::string> Metadatas() const;
  bool Infinite() const;
  double VideoFrameRate() const;
  // The kind's tracks in list order (a position above is an index into it). A track that
  // failed to open stays listed, not playable; switching to it is refused.
  std::vector<TAVTrack> Tracks(TStreamKind kind) const;
  // The pictures of the video tracks that are attached pictures, in list order.
  std::vector<TAVAttachedPicture> AttachedPictures() const;
  bool FilterChanged() const;
  double FPS() const;
  bool IsStreamed() const;
  int64_t AudioCallbackTime() const;
  int AudioWriteBufSize() const;
  std::string LastErrorMessage() const;
  // Why the last open failed (Cause None when it did not); set before OnConnectionError runs
  // and before a blocking open raises.
  TAVOpenFailure OpenFailure() const;
  // Sample aspect ratio of the picture queued last. This and the sizes above are the natural
  // picture's; the pictures handed to views may be scaled down to their hints.
  AVRational SampleAspectRatio() const;

  // Measurements (tests and benchmarks).
  // Pictures handed to the views, and pictures dropped as late (early and late drops).
  int ShownPictures() const;
  int DroppedPictures() const;
  // The audio clock now (NaN when not valid), the master clock, and the time of the picture
  // being handed to the views (valid inside ShowFrame/OnVideoDisplay only): they measure sync.
  double AudioClock() const;
  double MasterClockValue() const;
  TAVClock MasterClockKind() const;
  double PictureTimeBeingShown() const;
  // Blocks of silence the output played although decoded samples were queued (audible gaps).
  int SilentBlocksWhileQueued() const;

  // Events (UI thread, except OnLog and OnAudioBuffer, which run on the thread that logs or
  // outputs sound).
  TNotifyEvent OnPlaybackFinished;
  TNotifyEvent OnStart;
  TAVLogEvent OnLog;
  // A non-blocking open failed, or an open source was lost while it played.
  TAVErrorEvent OnConnectionError;
  TAVOnAudioBufferEvent OnAudioBuffer;
  TVideoDisplayEvent OnVideoDisplay;

  // The engine behind the face, for the engine's own tests and diagnostics.
  TPlayerCore& Internals() { return *FCore; }
  const TPlayerCore& Internals() const { return *FCore; }

 private:
  std::vector<std::pair<const void*, std::function<void()>>> FDestroyObservers;
  std::unique_ptr<TPlayerCore> FCore;  // last: destroyed first, while the events still exist
};

}  // namespace velloran
