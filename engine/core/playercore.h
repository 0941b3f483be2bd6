#pragma once
// TPlayerCore: the engine behind TAVPlayer's face: the state of the open source and the
// routines of the threads that play it. The face forwards its operations here, and the
// events fire through the face.
//
// Threads: the UI thread runs every operation of the face, property write, timer and
// the OnStart/OnConnectionError/OnPlaybackFinished/OnVideoDisplay events; the
// operations assert it. Per open source the player adds the open thread (non-blocking
// opens), the read thread, the refresh thread and one decoding thread per open stream
// kind; the audio output runs on the mixer's thread. Engine threads never call public
// operations: they use the internal requests (RequestStep, RequestPosition, StreamSeek).
// The state is grouped by owner in structs (corestate.h), each saying once who writes it
// and what guards it; the remaining fields say so each. The lock order is in ARCHITECTURE.md.
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <source_location>
#include <string>
#include <vector>

struct Mix_Chunk;
struct SwrContext;

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
}

#include "audioparams.h"
#include "audiosync.h"
#include "avhandles.h"
#include "bitmap.h"
#include "clock.h"
#include "corestate.h"
#include "decoder.h"
#include "decoderhost.h"
#include "displaysize.h"
#include "enginethread.h"
#include "framequeue.h"
#include "frametiming.h"
#include "hostloop.h"
#include "logbridge.h"
#include "openfailure.h"
#include "packetqueue.h"
#include "playbackspeed.h"
#include "player.h"
#include "readhost.h"
#include "readthread.h"
#include "readwakeup.h"
#include "soundtimes.h"
#include "sourceinputs.h"
#include "sourcestate.h"
#include "streamproperties.h"
#include "streamslot.h"
#include "subtitleblend.h"
#include "types.h"

namespace velloran {

class TTextSubtitles;

class TPlayerCore : public IAVLogger, public IDecoderHost, public IReadHost {
 public:
  TPlayerCore(TAVPlayer& face, THostLoop& hostLoop);
  ~TPlayerCore() override;
  TPlayerCore(const TPlayerCore&) = delete;
  TPlayerCore& operator=(const TPlayerCore&) = delete;

  // IDecoderHost: raised by a decoder that took the end-of-file marker.
  void SetPlaybackFinished() override;

 private:
  // IReadHost: what the read thread works on and asks for (read thread); it calls them
  // through the interface.
  TReadState& ReadState() override { return FRead; }
  TSeekRequest& SeekRequest() override { return FSeek; }
  TSeekLanding& SeekLanding() override { return FLanding; }
  std::array<TStreamSlot, kStreamKindCount>& Slots() override { return FSlots; }
  TContinueReadThread& WakeUp() override { return *continue_read_thread; }
  AVFormatContext* Input() const override { return FOpen.Ic.get(); }
  const std::string& Movie() const override { return FOpen.Movie; }
  bool RealTime() const override { return FOpen.IsRealTime; }
  int ReadPacket(AVPacket* pkt) override;
  unsigned ErrorCount() const override { return FErrorCount; }
  void ReportSourceLost(const std::string& detail) override;
  void PollShoutcastMeta() override;  // copies the ICY metadata; a device has none
  void StartExternalClock(double seconds) override { extclk.UpdateClock(seconds, 0); }

 public:
  // Public operations (UI thread).
  void OpenMovie(const std::string& AMovie, bool Paused = false, bool Block = true);
  void CloseMovie();
  void Play();
  void Pause();
  void StepForward();
  void RegisterView(IAVView* AView);
  void UnRegisterView(IAVView* AView);
  // A view's DisplaySizeHint changed: the largest hint over the views becomes the size the
  // pictures are scaled to, from the next decoded picture on.
  void DisplaySizeHintChanged();
  // The protocol context the source reads through (the I/O context's opaque), or null.
  void* GetProtocol() const;
  // The ICY metadata block received last ("StreamTitle='...';"), as the read thread saw it.
  std::string GetShoutcastMeta() const;
  std::string GetShoutcastMetaHeader() const;

  // IAVLogger.
  void Log(int level, const std::string& text) override;
  int GetLevel() override;

  // Design-time properties (UI thread; those the engine threads read are atomics).
  const std::string& InputFormat() const { return FOpen.InputFormat; }
  void SetInputFormat(const std::string& value) { FOpen.InputFormat = value; }
  int ThreadCount() const { return FThreadCount; }
  void SetThreadCount(int value) { FThreadCount = value; }
  std::string VideoFilters() const;
  void SetVideoFilters(const std::string& value);
  std::string AudioFilters() const;
  void SetAudioFilters(const std::string& value);
  bool FrameDrop() const { return FFrameDrop; }
  void SetFrameDrop(bool value) { FFrameDrop = value; }
  double Volume() const { return FVolume; }
  void SetVolume(double value);
  TAVLogLevel LogLevel() const { return FLogLevel; }
  void SetLogLevel(TAVLogLevel value) { FLogLevel = value; }
  const std::vector<std::string>& Options() const { return FOpen.Options; }
  void SetOptions(const std::vector<std::string>& lines) { FOpen.Options = lines; }
  const TAVMemoryBitmap& CoverImage() const { return FShared.CoverImage; }
  void SetCoverImage(IAVBitmap& picture);
  TAVClock ClockType() const { return FClockType; }
  void SetClockType(TAVClock value) { FClockType = value; }
  bool DisableVideo() const { return Video().Disabled; }
  void SetDisableVideo(bool value) { Video().Disabled = value; }
  bool DisableAudio() const { return Audio().Disabled; }
  void SetDisableAudio(bool value) { Audio().Disabled = value; }
  bool DisableSubtitle() const { return Subtitle().Disabled; }
  void SetDisableSubtitle(bool value) { Subtitle().Disabled = value; }
  bool RGBMode() const { return FRGBMode; }
  void SetRGBMode(bool value) { FRGBMode = value; }
  bool HardwareAccelerated() const { return FHardwareAccelerated; }
  void SetHardwareAccelerated(bool value) { FHardwareAccelerated = value; }
  bool Loop() const { return FLoop; }
  void SetLoop(bool value) { FLoop = value; }
  int Timeout() const override { return FTimeout; }
  void SetTimeout(int value) { FTimeout = value; }

  // Run-time properties read what an open set up: empty until the open has succeeded.
  // Views get facts by value, never the codec contexts a stream switch frees.
  // The video decoder's own output is BGRA: the pictures carry the source's alpha.
  bool SourceHasAlpha() const { return FSource.Open() && FSourceAlpha; }
  int VideoStreamCount() const { return StreamCount(TStreamKind::Video); }
  int AudioStreamCount() const { return StreamCount(TStreamKind::Audio); }
  int SubtitleStreamCount() const { return StreamCount(TStreamKind::Subtitle); }
  // A source is open: the open succeeded and CloseMovie has not run since. Live streams
  // have no length (Duration is then negative), so this is the test for "anything open".
  bool SourceOpen() const { return FSource.Open(); }
  // The source is open and a read has waited longer than a moment for its data.
  bool Buffering() const;
  // The source failed while it played (connection lost or silent for Timeout seconds);
  // LastErrorMessage says how. OnConnectionError reported it.
  bool SourceLost() const { return FSource.Lost(); }
  double Duration() const override { return FOpen.Duration; }
  void SetDuration(double value) { FOpen.Duration = value; }
  double Position() const;
  void SetPosition(double value);
  void Seek(double value, TAVSeekMode mode);
  int VideoWidth() const;
  int VideoHeight() const;
  bool Paused() const override { return FPaused; }
  bool Stepping() const { return FStep != 0; }
  bool Playing() const;
  int VideoStreamIndex() const { return Video().Index; }
  void SetVideoStreamIndex(int value) { SetStreamIndex(TStreamKind::Video, value); }
  int AudioStreamIndex() const { return Audio().Index; }
  void SetAudioStreamIndex(int value) { SetStreamIndex(TStreamKind::Audio, value); }
  int SubtitleStreamIndex() const { return Subtitle().Index; }
  void SetSubtitleStreamIndex(int value) { SetStreamIndex(TStreamKind::Subtitle, value); }
  std::vector<std::string> ExternalSubtitleFiles() const;
  int ExternalSubtitleIndex() const { return FExternalSubtitleIndex; }
  void SetExternalSubtitleIndex(int value);
  bool SubtitlesVisible() const { return FSubtitlesVisible; }
  void SetSubtitlesVisible(bool value);
  double SubtitleDelay() const { return FSubtitleDelay; }
  void SetSubtitleDelay(double seconds);
  // A copy: stream switches on the read thread replace the lines.
  std::vector<std::string> Metadatas() const {
    std::lock_guard lock(FShared.Mutex);
    return FShared.Metadatas;
  }
  int64_t StartTime() const override { return FStartTime; }
  void SetStartTime(int64_t value) { FStartTime = value; }
  int64_t EndTime() const override { return FEndTime; }
  void SetEndTime(int64_t value) { FEndTime = value; }
  TAVSeekMode SeekMode() const { return FSeekMode; }
  void SetSeekMode(TAVSeekMode value) { FSeekMode = value; }
  TAVSeekPositionMode SeekPositionMode() const override { return FSeekPositionMode; }
  void SetSeekPositionMode(TAVSeekPositionMode value) { FSeekPositionMode = value; }
  bool Infinite() const { return FOpen.Infinite; }
  double VideoFrameRate() const;
  std::vector<TAVTrack> Tracks(TStreamKind kind) const;
  std::vector<TAVAttachedPicture> AttachedPictures() const;
  bool FilterChanged() const { return FVideoFiltersChanged || FAudioFiltersChanged; }
  double FPS() const { return FFps; }
  bool IsStreamed() const;
  int64_t AudioCallbackTime() const { return FAudioOut.CallbackTime; }
  int AudioWriteBufSize() const { return FAudioOut.WriteBufSize; }
  std::string LastErrorMessage() const override;
  TAVOpenFailure OpenFailure() const;
  // Sample aspect ratio of the picture queued last, at its natural size.
  AVRational SampleAspectRatio() const { return FVideoOut.Sar; }
  // The limit the views' hints set on the pictures handed to them (unlimited: natural size),
  // and the size of the pictures the graph makes now (-1 before a graph).
  TDisplaySize DisplayLimit() const { return FDisplayLimit; }
  TDisplaySize ShownPictureSize() const { return {FVideoOut.ShownWidth, FVideoOut.ShownHeight}; }
  // Pictures handed to the views, and pictures dropped as late (early and late drops).
  int ShownPictures() const { return FShownPictures; }
  // The audio clock now (NaN when not valid), and the time of the picture being handed to the
  // views (valid inside ShowFrame/OnVideoDisplay only): together they measure sync.
  double AudioClock() const { return audclk.ClockValue(); }
  double PictureTimeBeingShown() const { return FRefresh.Current != nullptr ? FRefresh.Current->pts : NAN; }
  // Blocks of silence the output played although decoded samples were queued (audible gaps).
  int SilentBlocksWhileQueued() const { return FAudioOut.SilentBlocksWhileQueued; }
  int DroppedPictures() const { return FDroppedPictures; }

  // Engine internals shared by the player's threads.
  // Container index of the stream playing for a kind, -1 for none.
  int ContainerIndex(TStreamKind kind) const override;
  int ContainerVideoIndex() const { return ContainerIndex(TStreamKind::Video); }
  int ContainerAudioIndex() const { return ContainerIndex(TStreamKind::Audio); }
  int ContainerSubtitleIndex() const { return ContainerIndex(TStreamKind::Subtitle); }
  TStreamSlot& Slot(TStreamKind kind) { return FSlots[static_cast<size_t>(kind)]; }
  const TStreamSlot& Slot(TStreamKind kind) const { return FSlots[static_cast<size_t>(kind)]; }
  TStreamSlot& Video() { return Slot(TStreamKind::Video); }
  const TStreamSlot& Video() const { return Slot(TStreamKind::Video); }
  TStreamSlot& Audio() { return Slot(TStreamKind::Audio); }
  const TStreamSlot& Audio() const { return Slot(TStreamKind::Audio); }
  TStreamSlot& Subtitle() { return Slot(TStreamKind::Subtitle); }
  const TStreamSlot& Subtitle() const { return Slot(TStreamKind::Subtitle); }
  // Serves a switch request of the kind (read thread): closes its stream and opens the one
  // now selected, at the position saved with the request; a stream that fails is dropped.
  void SwitchStream(TStreamKind kind) override;
  TAVClock MasterClockKind() const;
  bool HasMovingVideo() const;  // a video stream that is not a still picture
  double MasterClockValue() const;
  // The one routine that writes a seek request (any thread). A pending request keeps its
  // target unless replacePending: the user's latest seek wins (keys pressed in a row).
  void StreamSeek(int64_t pos, int64_t rel, bool replacePending = false, TAVSeekMode mode = TAVSeekMode::smExact);
  // Internal requests of the engine threads (the open thread too): a seek to a position
  // (as SetPosition), a pause (as Pause) and a single step (as StepForward, or only while
  // paused, decided under the pause lock).
  void RequestPosition(double value, bool replacePending = false, TAVSeekMode mode = TAVSeekMode::smExact);
  void RequestPause();
  void RequestStep();
  void RequestStepIfPaused() override;
  THostLoop& HostLoop() const override { return FHostLoop; }
  bool AbortRequested() const override { return FAbortRequest; }
  AVPacket* FlushPacket() const override { return FFlushPkt.get(); }
  AVPacket* EofPacket() const override { return FEofPkt.get(); }
  bool PlaybackFinishedPending() const { return FSource.State() == TSourceState::Finished; }
  TSourceState SourceState() const { return FSource.State(); }
  bool StateTimerEnabled() const { return FStateTimer != 0; }
  bool SeekPending() const { return FSeek.Pending; }
  // The text subtitle tracks of the open source, null without any; and whether the loader
  // has read every source it found (tests).
  TTextSubtitles* TextSubtitles() const { return FTextSubtitles.get(); }
  bool TextSubtitlesLoaded() const { return FTextSubtitlesLoaded; }
  // Track keys: embedded streams use their container index, files beside the media these.
  static int ExternalSubtitleKey(int file) { return -2 - file; }
  // Counts CloseMovie runs that did the close work (diagnostics and tests).
  int CloseCount() const { return FCloseCount; }

 protected:
  void KeepAwakeTick();
  void StateTimerTick();
  void GrowDurationToContent();  // UI thread
  // How far the content read passes the header's length before the length follows it.
  static constexpr double kDurationSlack = 0.25;

 private:
  // Open (UI thread or open thread).
  void DoOpen();
  void StreamOpen();
  void OpenDemuxer();
  // Throws the open's failure: its cause from the library's error code.
  [[noreturn]] void FailOpen(const std::string& text, int averror, bool formatKnown = false) const;
  std::string CanNotOpenText() const;
  void CreateQueues();
  void ApplyOption(const std::string& name, const std::string& value);
  void SelectBestStreams();
  void ListStreams();
  // Opens the decoder of the kind's selected stream and starts its (suspended) thread;
  // false when the stream cannot be played.
  bool ComponentOpen(TStreamKind kind);
  const AVCodec* FindDecoder(TStreamKind kind, const AVStream* st, bool preferred) const;
  bool PrepareAudioOutput(AVCodecContext* ctx);  // audio graph and mixer channel; false leaves the stream out
  void PrepareVideoDecoder(const AVStream* st, AVCodecContext* ctx);
  void PrepareAudioDecoder(const AVStream* st);
  void DecodingThreadBody(TStreamKind kind);
  // Marks the kind's selected stream as not playable (it stays listed) and selects none.
  void MarkUnplayable(TStreamKind kind);
  // Opens the kind's selected stream, else the next playable one, marking each that fails.
  void OpenPlayable(TStreamKind kind);
  static int FirstPlayable(const TStreamSlot& slot);  // position, -1 for none
  void SetStreamIndex(TStreamKind kind, int value);   // UI thread
  int StreamCount(TStreamKind kind) const;
  bool TrackPlayable(TStreamKind kind, int position) const;
  int PositionOf(TStreamKind kind, int streamIndex) const;  // -1 when not listed
  void UpdateMetadatas();
  void ApplyCoverSize();
  void StartPlaybackThreads();
  void ReportOpenFailure(const std::string& message, const TAVOpenFailure& failure);
  static int InterruptCallback(void* opaque);
  void SetSourceDuration();
  // Protocol option of the source's I/O context, or "" (the inner one for the engine's protocols).
  std::string ProtocolOption(const char* name) const;
  void EnableStateTimer();
  void DisableStateTimer();

  // Video pipeline (video thread).
  void VideoThreadBody();
  int ReceiveVideoFrame(AVFrame* frame);
  int LastPassedOverPicture(AVFrame* frame);
  // Builds the graph for frame's size and the display limit; keepViews leaves the views and
  // the queued pictures alone (a new display limit only changes the pictures to come).
  void ConfigureVideoGraph(const AVFrame* frame, bool keepViews = false);
  // Builds buffer -> [align] -> user chain -> crop -> [scale to scaleTo] -> sink, configured.
  void BuildVideoGraph(const AVFrame* frame, const std::string& filters, TDisplaySize scaleTo = {});
  // A changed display limit that is due and worth a new graph (video thread).
  bool DisplayLimitNeedsRebuild();
  int EnqueuePicture(AVFrame* frame, double pts, double duration, int64_t pos, int serial);
  void FlushPictures();
  void FreeVideoGraph();
  void ResizeViews();  // UI thread
  // A decoded frame of the given serial that a seek passes on its way to the target.
  bool BeforeSeekLanding(double pts, double duration, int serial, int landingSerial) const;
  // A video packet of the given serial ending at `end` (seconds) that a seek passes over.
  bool PacketBeforeSeekLanding(double end, int serial) const;
  // Size of the pictures the video thread makes (VideoWidth/VideoHeight without the open check).
  int PictureWidth() const;
  int PictureHeight() const;

  // Display (refresh thread unless noted).
  void RefreshThreadBody();
  void RefreshPicture();
  double PictureDuration(PVideoFrame a, PVideoFrame b) const;
  TPictureStep TimePicture(PVideoFrame last, PVideoFrame vp);
  double VideoLead() const;  // video clock - master clock; NaN when video is the master
  void TuneExternalClockSpeed();
  void UpdateVideoClock(double pts, int serial, double speed);
  void DisplayCurrent();
  void DisplayPicture();
  void DisplayCover();
  void ShowOnViews();  // UI thread
  void ApplyFrameTimerRequests();
  bool HoldForStartBuffer(const AVStream* video);
  void ArmClockAlignment();
  bool PictureReachedClock(PVideoFrame vp) const;

  // Subtitles.
  void SubtitleThreadBody();          // subtitle thread
  void ExpireSubtitles();             // refresh thread
  void DrawSubtitle(PVideoFrame vp);  // refresh thread
  void BlendSubtitleRect(PVideoFrame vp, const AVSubtitleRect& r);
  void DrainSubtitleQueue();  // stream close (read thread or UI)
  // Text subtitles (libass): set up at open, the loader thread reads the files beside the
  // media and the local file's text streams, the refresh thread draws.
  void PrepareTextSubtitles();                                                // open
  void LoadTextSubtitles(const std::vector<int>& streams, int64_t offsetMs);  // loader thread
  void FeedTextSubtitle(const AVSubtitle& sub);                               // subtitle thread
  int ShownTextSubtitleKey() const;                                           // kNoTextSubtitle for none
  void DrawTextSubtitle(PVideoFrame vp, int key);                             // refresh thread
  static constexpr int kNoTextSubtitle = -1;

  // Audio pipeline (audio thread unless noted).
  void AudioThreadBody();
  double SoundSequenceReference(int serial) const;
  bool PlayStampedSound(AVFrame* frame);
  bool FilterSound(AVFrame* frame, int serial);
  int ConfigureAudioGraph(bool forceOutputFormat);
  void FreeAudioGraph();  // any thread while the audio thread does not run
  void ApplyVolumeChange();
  // Audio output.
  int OpenAudioOutput();  // stream open
  void OpenMixerChannel();
  void CloseMixerChannel();
  static void MixerEffect(int channel, void* stream, int length, void* player);
  void FillAudioStream(uint8_t* stream, int length);  // SDL's audio thread
  int NextAudioBuffer();
  bool SoundWaitsForPictures() const;  // SDL's audio thread
  int SilenceForHole(double hole, double speed);
  void FreeResampler();

 public:
  // Sample count wanted for a frame of n samples when audio follows another clock.
  int AdjustSampleCount(int n);
  // The mixer's output format once an audio stream was opened.
  const TAudioParams& AudioTarget() const { return FAudioOut.Target; }
  // How many times the audio filter graph was built (diagnostics and tests).
  int AudioGraphBuilds() const { return FAudioFilter.Builds; }

 private:
  // Close.
  void AbortQueues();
  // Stops the kind's decoder and frees what ComponentOpen made; the queues stay.
  void ComponentClose(TStreamKind kind);
  void FreePictureBitmaps();
  // The registered views, copied under FShared.Mutex: views are called with no player lock held.
  std::vector<IAVView*> ViewsSnapshot() const;
  void SizeViews(int width, int height);  // UI thread
  void WaitForThread(std::unique_ptr<TEngineThread>& thread, bool unregisterLogger);
  void CloseReadThread();
  double PositionBaseSeconds() const;
  // Time of the picture shown last (as Position), or Position before any.
  double ShownPictureTime() const;
  // While paused, shows the picture again with what is now drawn over it (subtitles).
  void RedrawPausedPicture();

  // Pause and single step: every decision on FPaused and FStep runs under FPauseLock.
  void AssertUIThread(std::source_location where = std::source_location::current()) const;
  void TogglePause();  // caller holds FPauseLock
  void StepLocked();
  // A kind finished its part of a step (the refresh thread its picture, the audio output
  // its buffer); the player pauses once every part is done.
  void FinishStepPart(int part);
  static constexpr int kStepAudioPart = 1;
  static constexpr int kStepVideoPart = 2;
  void AddFrameTimerShift(double seconds);

  TAVPlayer& FFace;  // holds the events and is their sender
  THostLoop& FHostLoop;

  // The state by owner (corestate.h: each struct says who writes it and what guards it).
  TOpenState FOpen;
  TSharedFacts FShared;
  TReadState FRead;
  TSeekRequest FSeek;
  TSeekLanding FLanding;
  TVideoOut FVideoOut;
  TRefreshState FRefresh;
  TAudioFilterState FAudioFilter;
  TAudioOut FAudioOut;

  std::atomic<int64_t> FStartTime{AV_NOPTS_VALUE};  // UI writes; the read thread reads per packet
  std::atomic<int64_t> FEndTime{AV_NOPTS_VALUE};
  std::atomic<int> FTimeout{30};                // UI writes; the interrupt callback and read thread read
  std::atomic<bool> FSourceLostPending{false};  // read thread sets, the state timer reports and clears
  std::atomic<unsigned> FErrorCount{0};         // errors logged so far (any logging thread)
  mutable std::mutex FMetaLock;                 // guards FShoutcastMeta
  std::string FShoutcastMeta;                   // read thread writes
  mutable std::mutex FErrorLock;                // guards FLastErrorMessage (written by any logging thread)
  std::string FLastErrorMessage;
  TAVOpenFailure FOpenFailure;         // the last open's; under FErrorLock
  TSourceLife FSource;                 // every thread reads; transitions in sourcestate.h
  std::atomic<bool> FBlockOpen{true};  // UI or open thread writes; the interrupt callback reads
  int FCloseCount = 0;                 // UI thread

  // The streams by kind. Index lists are changed under FStreamListLock once the open is done.
  mutable std::mutex FStreamListLock;
  std::array<TStreamSlot, kStreamKindCount> FSlots{TStreamSlot(TStreamKind::Video), TStreamSlot(TStreamKind::Audio),
                                                   TStreamSlot(TStreamKind::Subtitle)};
  // Facts of the open video stream for other threads: the coded size (component open)
  // and whether the decoder outputs BGRA (video thread, at each graph configuration).
  std::atomic<int> FCodedWidth{0}, FCodedHeight{0};
  std::atomic<bool> FSourceAlpha{false};
  std::atomic<double> FSavedPosition{0};  // UI writes before setting a changed flag; read thread reads

  // Queue markers and the read thread's wake-up.
  PAVPacket FFlushPkt;  // for the player's life; data points at constant text
  PAVPacket FEofPkt;
  std::unique_ptr<TContinueReadThread> continue_read_thread;

  // Threads and timers.
  std::unique_ptr<TEngineThread> FOpenThread, FRefreshThread;
  std::unique_ptr<TAVReadThread> FReadThread;
  std::atomic<bool> FAbortRequest{false};  // UI sets; every engine thread polls
  THostLoop::TTimerId FTimer = 0;          // keep-awake timer, UI thread
  THostLoop::TTimerId FStateTimer = 0;     // 0 while disabled, UI thread

  // Playback, clocks and seeking.
  // FPaused and FStep: read freely, but every check-then-change runs under FPauseLock
  // (UI: Play, Pause, StepForward; read thread: RequestStepIfPaused; refresh thread and audio
  // output: FinishStepPart).
  std::mutex FPauseLock;
  std::atomic<bool> FPaused{false};
  std::atomic<int> FStep{0};      // parts of a step still to do (kStep*Part bits)
  TClock audclk, vidclk, extclk;  // each guarded by its own mutex
  std::atomic<TAVClock> FClockType{TAVClock::clAudio};
  int FFrameNumber = 0;  // UI thread
  double FFPSTime = 0;   // UI thread
  std::atomic<double> FFps{0};
  std::atomic<TAVSeekMode> FSeekMode{TAVSeekMode::smKeyFrame};
  std::atomic<TAVSeekPositionMode> FSeekPositionMode{TAVSeekPositionMode::spDefault};

  // Video and audio settings.
  mutable std::mutex FFilterLock;  // guards FVideoFilters and FAudioFilters texts
  std::string FVideoFilters;
  std::atomic<bool> FVideoFiltersChanged{false};
  std::atomic<bool> FFrameDrop{true};
  // The views' combined hint (UI thread writes); the video thread rebuilds its graph for a
  // change, at most every kRescaleInterval while playing.
  std::atomic<TDisplaySize> FDisplayLimit{TDisplaySize{}};
  std::atomic<bool> FDisplayLimitChanged{false};
  std::atomic<int> FShownPictures{0};    // UI thread
  std::atomic<int> FDroppedPictures{0};  // video and refresh threads
  std::atomic<bool> FRGBMode{true};
  std::atomic<bool> FHardwareAccelerated{false};  // UI writes; read at video open (read thread in a switch)

  mutable std::mutex FVolumeLock;  // guards FVolumeCtx writes against the audio thread's graph rebuild
  AVFilterContext* FVolumeCtx = nullptr;
  std::string FAudioFilters;  // guarded by FFilterLock
  std::atomic<bool> FAudioFiltersChanged{false};
  std::atomic<double> FVolume{1.0};
  std::atomic<bool> FVolumeChanged{false};  // UI sets; the audio thread applies it to the live filter

  // Text subtitles: the sources beside the file and what shows.
  std::atomic<int> FExternalSubtitleIndex{-1};  // UI writes
  std::atomic<bool> FSubtitlesVisible{true};    // UI writes; the refresh thread reads
  std::atomic<double> FSubtitleDelay{0};        // UI writes; the refresh thread reads
  // Made at open when the source has text subtitles, freed at close after every thread that
  // uses it has ended; internally locked.
  std::unique_ptr<TTextSubtitles> FTextSubtitles;
  std::unique_ptr<TEngineThread> FSubtitleLoadThread;
  std::atomic<bool> FTextSubtitlesLoaded{false};  // loader thread sets

  // Settings.
  std::atomic<TAVLogLevel> FLogLevel{TAVLogLevel::llWarning};
  std::atomic<int> FThreadCount{1};  // UI writes; read at component open (read thread in a switch)
  std::atomic<bool> FLoop{false};
};

}  // namespace velloran
