// TPlayerCore: the close sequence and the stream component close routines.
#include "averror.h"
#include "loggerscope.h"
#include "playercore.h"
#include "readthread.h"
#include "textsubtitles.h"

namespace velloran {

void TPlayerCore::WaitForThread(std::unique_ptr<TEngineThread>& thread, bool unregisterLogger) {
  if (!thread) return;
  if (unregisterLogger) LoggerRegistry().Remove(thread->Id());
  thread->WaitFor(FHostLoop.IsUIThread() ? &FHostLoop.Sync() : nullptr);
  thread.reset();
}

void TPlayerCore::CloseReadThread() {
  if (!FReadThread) return;
  LoggerRegistry().Remove(FReadThread->Thread().Id());
  FReadThread->Thread().WaitFor(FHostLoop.IsUIThread() ? &FHostLoop.Sync() : nullptr);
  FReadThread.reset();
}

void TPlayerCore::CloseMovie() {
  AssertUIThread();
  if (FSource.State() == TSourceState::Closed && !Playing()) return;
  FSource.Close();  // an open still under way no longer publishes
  ++FCloseCount;
  TOptionalLoggerScope logger(this);
  FAbortRequest = true;

  // The open thread first: until it has ended it may still create the read and refresh threads.
  WaitForThread(FOpenThread, false);
  WaitForThread(FSubtitleLoadThread, false);
  CloseReadThread();
  WaitForThread(FRefreshThread, true);

  AbortQueues();
  for (TStreamKind kind : {TStreamKind::Video, TStreamKind::Audio, TStreamKind::Subtitle}) ComponentClose(kind);
  FRefresh.Cover = nullptr;
  FTextSubtitles.reset();  // its users (loader, subtitle decoder, refresh) have ended
  FOpen.ExternalSubtitleFiles.clear();

  // The clocks refer to the queues' serials: detach them before the queues go.
  audclk.ResetClock(nullptr);
  vidclk.ResetClock(nullptr);

  FreePictureBitmaps();
  SizeViews(0, 0);

  continue_read_thread.reset();
  for (TStreamSlot& slot : FSlots) {
    slot.Frames.reset();
    slot.Packets.reset();
    slot.Tracks.clear();
    slot.Changed = false;  // requests the read thread did not serve belong to this source
  }

  FreeVideoGraph();

  FOpen.FormatOpts.reset();
  FOpen.Ic.reset();
  FOpen.Device.reset();
  if (FOpen.CustomIO.Context != nullptr && FOpen.CustomIO.Release) FOpen.CustomIO.Release(FOpen.CustomIO.Context);
  FOpen.CustomIO = {};

  FStep = 0;
  FPaused = false;
  FSourceLostPending = false;
  {
    std::lock_guard lock(FMetaLock);
    FShoutcastMeta.clear();
  }
  // Requests the read thread did not serve belong to this source, not to the next one.
  FSeek.Pending = false;
  {
    std::lock_guard lock(FVolumeLock);
    FVolumeCtx = nullptr;
  }
  DisableStateTimer();
  FAudioOut.BufSize = 0;
  FAudioOut.BufIndex = 0;
  FFps = 0;
  FFrameNumber = 0;
}

void TPlayerCore::AbortQueues() {
  for (TStreamSlot& slot : FSlots)
    if (slot.Packets) slot.Packets->Abort();
}

void TPlayerCore::FreePictureBitmaps() {
  if (!Video().Frames) return;
  for (int i = 0; i < Video().Frames->MaxSize(); ++i) {
    TVideoFrame& entry = Video().Frames->Entry(i);
    entry.bmp.reset();
    entry.width = 0;
    entry.height = 0;
  }
}

void TPlayerCore::ComponentClose(TStreamKind kind) {
  TStreamSlot& slot = Slot(kind);
  if (slot.Index < 0) return;
  if (kind == TStreamKind::Subtitle) DrainSubtitleQueue();
  if (slot.Decoder) slot.Decoder->abort(slot.Frames.get());
  if (kind == TStreamKind::Audio) {
    try {
      CloseMixerChannel();
    } catch (const EAVError& error) {
      Log(kFFmpegErrorLevel, error.what());  // the channel is halted all the same
    }
  }
  slot.Decoder.reset();
  slot.HasDecoder = false;
  if (kind == TStreamKind::Audio) FreeAudioGraph();
  if (kind == TStreamKind::Video) {
    FCodedWidth = 0;
    FCodedHeight = 0;
    FSourceAlpha = false;
  }
  AVStream* st = slot.Stream;
  if (st != nullptr) st->discard = AVDISCARD_ALL;
  slot.CodecCtx.reset();
  slot.Stream = nullptr;
  slot.Index = -1;
}

}  // namespace velloran
