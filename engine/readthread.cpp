// The read thread: pause forwarding, seeks, attached pictures, throttling, stream
// switches, reads under the time limit, end of file and play range, dispatch.
#include "readthread.h"

#include <chrono>
#include <cstring>
#include <limits>
#include <thread>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/time.h>
}

#include "averror.h"
#include "avhandles.h"
#include "player.h"

namespace velloran {

namespace {
constexpr int kMaxQueueBytes = 15 * 1024 * 1024;
constexpr int kMinFrames = 25;
constexpr int kWaitMs = 10;
constexpr int kIdleMs = 100;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
}  // namespace

TAVReadThread::TAVReadThread(TAVPlayer* APlayer)
    : FPlayer(APlayer), FThread(std::make_unique<TEngineThread>("read", [this] { Execute(); }, true)) {}

void TAVReadThread::WaitForWork(int ms) {
  std::unique_lock lock(FPlayer->continue_read_thread->Mutex);
  FPlayer->continue_read_thread->Cond.wait_for(lock, std::chrono::milliseconds(ms));
}

void TAVReadThread::Execute() {
  TAVPlayer& p = *FPlayer;
  for (TDecoder* decoder : {p.viddec.get(), p.auddec.get(), p.subdec.get()})
    if (decoder != nullptr && decoder->Thread() != nullptr) decoder->Thread()->Start();
  if (infinite_buffer < 0 && p.FIsRealTime) infinite_buffer = 1;

  bool eof = false;
  const PAVPacket packet(av_packet_alloc());
  AVPacket* pkt = packet.get();
  if (pkt == nullptr) return;
  while (!p.FAbortRequest && !FIOError) {
    ForwardPause();
    if (PausedNetworkStream()) {
      SleepMs(kWaitMs);
      continue;
    }
    if (p.FSeekReq) {
      Seek();
      eof = false;
    }
    QueueAttachments();
    if (QueuesFull()) {
      WaitForWork(kWaitMs);
      continue;
    }
    SwitchStreams();

    const unsigned errorsBefore = p.FErrorCount;
    p.FReadTimedOut = false;
    p.FReadTime = av_gettime_relative();
    const int ret = p.FDevice ? p.FDevice->ReadPacket(p.FIc, pkt) : av_read_frame(p.FIc, pkt);
    p.FReadTime = 0;
    if (ret < 0) {
      HandleReadFailure(ret, eof, errorsBefore);
      continue;
    }
    eof = false;
    if (!p.FDevice) p.PollShoutcastMeta();
    DispatchPacket(pkt);
  }
  // After an I/O error: idle until the player closes.
  while (!p.FAbortRequest) SleepMs(kIdleMs);
}

void TAVReadThread::ForwardPause() {
  TAVPlayer& p = *FPlayer;
  const bool paused = p.FPaused;
  if (paused == p.FLastPaused) return;
  p.FLastPaused = paused;
  if (p.FIc->iformat == nullptr) return;  // devices have nothing to pause
  if (paused)
    p.FReadPauseReturn = av_read_pause(p.FIc);
  else
    av_read_play(p.FIc);
}

bool TAVReadThread::PausedNetworkStream() const {
  TAVPlayer& p = *FPlayer;
  if (!p.FPaused) return false;
  if (p.FIc->iformat != nullptr && std::strcmp(p.FIc->iformat->name, "rtsp") == 0) return true;
  return p.FIc->pb != nullptr && p.FMovie.rfind("mmsh:", 0) == 0;
}

void TAVReadThread::Seek() {
  TAVPlayer& p = *FPlayer;
  int64_t target;
  {
    std::lock_guard lock(p.FSeekLock);
    target = p.FSeekPos;
  }
  // A key frame at or before the target, whichever way the seek goes: from there the decoding
  // threads skip to the target itself. A window bounded by the current position would make
  // a short forward seek land on the next key frame, past the target.
  int64_t min = std::numeric_limits<int64_t>::min();
  int64_t max = target;
  if (p.FSeekPositionMode == TAVSeekPositionMode::spForwardRequest) {
    min = target;
    max = std::numeric_limits<int64_t>::max();
  }
  const int flags = p.FSeekMode == TAVSeekMode::smAnyFrame ? AVSEEK_FLAG_ANY : 0;
  // Live devices cannot seek.
  if (p.FIc->iformat != nullptr && avformat_seek_file(p.FIc, -1, min, target, max, flags) >= 0) {
    // Where the decoding threads stop skipping; set before any packet of the new serials is
    // queued.
    p.FLandingTarget = static_cast<double>(target) / 1000000.0;
    if (p.FAudioStreamIndex >= 0) {
      p.FAudioQ->Flush();
      p.FAudioQ->Put(p.FFlushPkt);
    }
    if (p.FSubtitleStreamIndex >= 0) {
      p.FSubtitleQ->Flush();
      p.FSubtitleQ->Put(p.FFlushPkt);
    }
    if (p.FVideoStreamIndex >= 0) {
      p.FVideoQ->Flush();
      p.FVideoQ->Put(p.FFlushPkt);
    }
    p.FLandingVideoSerial = p.FVideoQ->Serial();
    p.FLandingAudioSerial = p.FAudioQ->Serial();
    p.extclk.UpdateClock(static_cast<double>(target) / 1000000.0, 0);
  } else {
    p.FSeekTarget = NAN;  // playback goes on where it was; written only while FSeekReq is set
  }
  {
    std::lock_guard lock(p.FSeekLock);
    p.FSeekReq = false;
  }
  p.queue_attachments_req = true;
  p.RequestStepIfPaused();  // a paused player shows the picture at the new position
}

void TAVReadThread::QueueAttachments() {
  TAVPlayer& p = *FPlayer;
  if (!p.queue_attachments_req) return;
  AVStream* st = p.FVideoStream;
  if (st != nullptr && (st->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0) {
    const PAVPacket copy(av_packet_alloc());
    if (copy == nullptr || av_packet_ref(copy.get(), &st->attached_pic) < 0)
      throw std::runtime_error("Failed to copy attached picture");
    p.FVideoQ->Put(copy.get());
    p.FVideoQ->put_nullpacket(p.ContainerVideoIndex());
  }
  p.queue_attachments_req = false;
}

bool TAVReadThread::QueuesFull() const {
  TAVPlayer& p = *FPlayer;
  const int bytes = p.FAudioQ->Size() + p.FVideoQ->Size() + p.FSubtitleQ->Size();
  if (infinite_buffer < 1 && bytes > kMaxQueueBytes) return true;
  auto enough = [](const TAVPacketQueue& q, int index) {
    return index < 0 || q.AbortRequest() || q.NbPackets() > kMinFrames;
  };
  const bool videoEnough = enough(*p.FVideoQ, p.FVideoStreamIndex) ||
                           (p.FVideoStream != nullptr && (p.FVideoStream.load()->disposition & AV_DISPOSITION_ATTACHED_PIC));
  return videoEnough && enough(*p.FAudioQ, p.FAudioStreamIndex) && enough(*p.FSubtitleQ, p.FSubtitleStreamIndex);
}

void TAVReadThread::SwitchStreams() {
  TAVPlayer& p = *FPlayer;
  // A request is served only while its kind has a stream selected; otherwise it is dropped.
  if (p.FVideoStreamChanged.exchange(false) && p.ContainerVideoIndex() >= 0) SwitchVideo();
  if (p.FAudioStreamChanged.exchange(false) && p.ContainerAudioIndex() >= 0) SwitchAudio();
  if (p.FSubtitleStreamChanged.exchange(false) && p.ContainerSubtitleIndex() >= 0) SwitchSubtitle();
}

void TAVReadThread::SwitchVideo() {
  TAVPlayer& p = *FPlayer;
  const int selected = p.FVideoStreamIndex;
  // The queue object stays (frame queue and clock refer to it); the close flushed it and the
  // new decoder's start begins a fresh serial on it.
  p.FVideoQ->Abort();
  p.StreamComponentCloseVideo();
  p.FVideoStreamIndex = selected;
  if (p.VideoComponentOpen()) {
    p.RequestPosition(p.FSavedPosition);
    p.viddec->Thread()->Start();
  } else {
    p.DropVideoStream();
  }
  p.UpdateMetadatas();
}

void TAVReadThread::SwitchAudio() {
  TAVPlayer& p = *FPlayer;
  const int selected = p.FAudioStreamIndex;
  p.FAudioQ->Abort();
  p.StreamComponentCloseAudio();
  p.FAudioStreamIndex = selected;
  if (p.AudioComponentOpen()) {
    p.RequestPosition(p.FSavedPosition);
    p.auddec->Thread()->Start();
  } else {
    p.DropAudioStream();
  }
  p.UpdateMetadatas();
}

void TAVReadThread::SwitchSubtitle() {
  TAVPlayer& p = *FPlayer;
  const int selected = p.FSubtitleStreamIndex;
  p.FSubtitleQ->Abort();
  p.StreamComponentCloseSubtitle();
  p.FSubtitleStreamIndex = selected;
  if (p.SubtitleComponentOpen())
    p.subdec->Thread()->Start();
  else
    p.DropSubtitleStream();
  p.UpdateMetadatas();
}

bool TAVReadThread::SourceFailed() const {
  const TAVPlayer& p = *FPlayer;
  return p.FReadTimedOut || (p.FIc->pb != nullptr && p.FIc->pb->error != 0);
}

// What the user reads: the libraries' own words when they logged any during the read.
std::string TAVReadThread::FailureText(int ret, unsigned errorsBefore) const {
  const TAVPlayer& p = *FPlayer;
  if (p.FReadTimedOut) return FormatText("nothing arrived for %d s", p.FTimeout.load());
  if (p.FErrorCount != errorsBefore) {
    const std::string logged = p.LastErrorMessage();
    if (!logged.empty()) return logged;
  }
  const int code = p.FIc->pb != nullptr && p.FIc->pb->error != 0 ? p.FIc->pb->error : ret;
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

void TAVReadThread::HandleReadFailure(int ret, bool& eof, unsigned errorsBefore) {
  TAVPlayer& p = *FPlayer;
  if (p.FAbortRequest) return;  // the close ended the read
  if (SourceFailed()) {
    // Nothing more will come: what arrived plays out and its end is reported, so that a
    // play queue moves on; the loss is the last error and reported at once.
    if (!eof) PutEofMarker();
    eof = true;
    p.ReportSourceLost(FailureText(ret, errorsBefore));
    FIOError = true;
    return;
  }
  if (!eof && (ret == AVERROR_EOF || (p.FIc->pb != nullptr && avio_feof(p.FIc->pb)))) {
    eof = true;
    PutEofMarker();
  }
  if (eof) {
    if (p.ContainerVideoIndex() >= 0) p.FVideoQ->put_nullpacket(p.ContainerVideoIndex());
    p.FAudioQ->put_nullpacket(p.ContainerAudioIndex());
    p.FSubtitleQ->put_nullpacket(p.ContainerSubtitleIndex());
    SleepMs(kWaitMs);
  } else {
    WaitForWork(kWaitMs);
  }
}

bool TAVReadThread::InPlayRange(const AVPacket* pkt) const {
  TAVPlayer& p = *FPlayer;
  if (p.FEndTime == AV_NOPTS_VALUE) return true;
  const int64_t startTime = p.FStartTime;
  const int64_t start = startTime != AV_NOPTS_VALUE ? startTime : 0;
  const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
  const AVStream* st = p.FIc->streams[pkt->stream_index];
  const int64_t sst = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
  const double t = static_cast<double>(ts - sst) * av_q2d(st->time_base) - static_cast<double>(start) / 1000000.0;
  return t <= p.FDuration;
}

void TAVReadThread::DispatchPacket(AVPacket* pkt) {
  TAVPlayer& p = *FPlayer;
  const bool inRange = InPlayRange(pkt);
  if (inRange != last_pkt_in_range && !inRange) PutEofMarker();
  last_pkt_in_range = inRange;
  const bool attachedPicture =
      p.FVideoStream != nullptr && (p.FVideoStream.load()->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
  if (pkt->stream_index == p.ContainerAudioIndex() && inRange && !p.FDisableAudio) {
    p.FAudioQ->Put(pkt);
    FLastPktType = 1;
  } else if (pkt->stream_index == p.ContainerVideoIndex() && inRange && !attachedPicture && !p.FDisableVideo) {
    p.FVideoQ->Put(pkt);
    FLastPktType = 2;
  } else if (pkt->stream_index == p.ContainerSubtitleIndex() && inRange && !p.FDisableSubtitle) {
    p.FSubtitleQ->Put(pkt);
  } else {
    av_packet_unref(pkt);
  }
}

void TAVReadThread::PutEofMarker() {
  TAVPlayer& p = *FPlayer;
  const int video = p.ContainerVideoIndex();
  const int audio = p.ContainerAudioIndex();
  if (video < 0 || audio < 0) {
    if (video >= 0)
      p.FVideoQ->Put(p.FEofPkt);
    else if (audio >= 0)
      p.FAudioQ->Put(p.FEofPkt);
    return;
  }
  if (FLastPktType == 2)
    p.FVideoQ->Put(p.FEofPkt);
  else
    p.FAudioQ->Put(p.FEofPkt);
  FLastPktType = 0;
}

}  // namespace velloran
