// TAVPlayer: the close sequence and the stream component close routines.
#include "averror.h"
#include "loggerscope.h"
#include "player.h"
#include "readthread.h"

namespace velloran {


// On the UI thread, waiting is given the host loop's Sync so it can keep serving the UI work the
// ending thread waits for. Passing nullptr on other threads waits plainly.
void TAVPlayer::WaitForThread(std::unique_ptr<TEngineThread>& thread, bool unregisterLogger) {
  if (!thread) return;
  if (unregisterLogger) LoggerRegistry().Remove(thread->Id());
  thread->WaitFor(FHostLoop.IsUIThread() ? &FHostLoop.Sync() : nullptr);
  // The thread object is destroyed only after it has ended.
  thread.reset();
}

void TAVPlayer::CloseReadThread() {
  if (!FReadThread) return;
  LoggerRegistry().Remove(FReadThread->Thread().Id());
  FReadThread->Thread().WaitFor(FHostLoop.IsUIThread() ? &FHostLoop.Sync() : nullptr);
  FReadThread.reset();
  FHasReadThread = false;
}

void TAVPlayer::CloseMovie() {
  AssertUIThread();
  // A second call returns at once; FCloseCount counts only the closes that run.
  if (FClosed) return;
  FClosed = true;
  ++FCloseCount;
  TOptionalLoggerScope logger(this);
  FSourceReady = false;
  FAbortRequest = true;

  // The open thread first: until it has ended it may still create the read and refresh threads.
  WaitForThread(FOpenThread, false);
  FSourceReady = false;  // again: an open that ended meanwhile may have set it
  CloseReadThread();
  WaitForThread(FRefreshThread, true);

  // Each decoder's abort expects its packet queue to be aborted already, so the queues are aborted
  // before the components are closed.
  AbortQueues();
  StreamComponentCloseVideo();
  StreamComponentCloseAudio();
  StreamComponentCloseSubtitle();
  // av_frame_free nulls FFrameCover, so a later close finds nothing to free.
  av_frame_free(&FFrameCover);

  // The clocks refer to the queues' serials: detach them before the queues go.
  audclk.ResetClock(nullptr);
  vidclk.ResetClock(nullptr);
  // The packet queues go only after the decoders are destroyed and the clocks are detached.
  FAudioQ.reset();
  FVideoQ.reset();
  FSubtitleQ.reset();

  // Reads pictq's entries, so it must run before pictq is reset; it does nothing when pictq is
  // null.
  FreePictureBitmaps();
  SizeViews(0, 0);

  // The frame queues are released after the decoders that were aborted on them are gone.
  pictq.reset();
  subpq.reset();
  sampq.reset();
  continue_read_thread.reset();

  FVideoIdxList.clear();
  FAudioIdxList.clear();
  FSubtitleIdxList.clear();
  FVideoPropList.clear();
  FAudioPropList.clear();
  FSubtitlePropList.clear();

  FreeVideoGraph();

  av_dict_free(&format_opts);
  // The custom IO context is released only after the input that reads through it has been closed.
  if (FIc != nullptr) avformat_close_input(&FIc);
  FDevice.reset();
  if (FCustomIO.Context != nullptr && FCustomIO.Release) FCustomIO.Release(FCustomIO.Context);
  // Clearing the record keeps a later close from releasing the context again.
  FCustomIO = {};

  FStep = 0;
  FPaused = false;
  FSourceLost = false;
  FSourceLostPending = false;
  {
    std::lock_guard lock(FMetaLock);
    FShoutcastMeta.clear();
  }
  // Requests the read thread did not serve belong to this source, not to the next one.
  FSeekReq = false;
  FVideoStreamChanged = false;
  FAudioStreamChanged = false;
  FSubtitleStreamChanged = false;
  {
    std::lock_guard lock(FVolumeLock);
    FVolumeCtx = nullptr;
  }
  DisableStateTimer();
  FAudioBufSize = 0;
  audio_buf_index = 0;
  FFps = 0;
  FFrameNumber = 0;
}

void TAVPlayer::AbortQueues() {
  for (auto* queue : {FVideoQ.get(), FAudioQ.get(), FSubtitleQ.get()})
    if (queue != nullptr) queue->Abort();
}

void TAVPlayer::FreePictureBitmaps() {
  if (!pictq) return;
  for (int i = 0; i < pictq->MaxSize(); ++i) {
    TVideoFrame& entry = pictq->Entry(i);
    av_frame_free(&entry.bmp);
    entry.width = 0;
    entry.height = 0;
  }
}

void TAVPlayer::StreamComponentCloseVideo() {
  // An index of -1 marks the component closed; it is reset at the end, so a repeated call returns
  // here.
  if (FVideoStreamIndex < 0) return;
  if (viddec) viddec->abort(pictq.get());
  viddec.reset();
  FHasVideoDecoder = false;
  FCodedWidth = 0;
  FCodedHeight = 0;
  FSourceAlpha = false;
  // avcodec_free_context nulls the pointer.
  avcodec_free_context(&FVideoCodecCtx);
  FVideoStream = nullptr;
  FVideoStreamIndex = -1;
}

void TAVPlayer::StreamComponentCloseAudio() {
  if (FAudioStreamIndex < 0) return;
  // Aborting with sampq wakes a decoding thread that is waiting for room, waits for it to end,
  // then flushes.
  if (auddec) auddec->abort(sampq.get());
  try {
    CloseMixerChannel();
  } catch (const EAVError& error) {
    Log(kFFmpegErrorLevel, error.what());  // the channel is halted all the same
  }
  auddec.reset();
  FHasAudioDecoder = false;
  FreeAudioGraph();
  const int index = ContainerAudioIndex();
  // The index is checked against nb_streams before the stream is marked so the demuxer discards
  // its packets.
  if (FIc != nullptr && index >= 0 && index < static_cast<int>(FIc->nb_streams))
    FIc->streams[index]->discard = AVDISCARD_ALL;
  avcodec_free_context(&FAudioCodecCtx);
  FAudioStream = nullptr;
  FAudioStreamIndex = -1;
}

void TAVPlayer::StreamComponentCloseSubtitle() {
  // As with video and audio, -1 means closed, which makes a repeated close a no-op.
  if (FSubtitleStreamIndex < 0) return;
  DrainSubtitleQueue();
  if (subdec) subdec->abort(subpq.get());
  subdec.reset();
  const int index = ContainerSubtitleIndex();
  if (FIc != nullptr && index >= 0 && index < static_cast<int>(FIc->nb_streams))
    FIc->streams[index]->discard = AVDISCARD_ALL;
  avcodec_free_context(&FSubtitleCodecCtx);
  FSubtitleStream = nullptr;
  FSubtitleStreamIndex = -1;
}

}  // namespace velloran
