// The read thread: pause forwarding, seeks, attached pictures, throttling, stream
// switches, reads under the time limit, end of file and play range, dispatch.
#include "readthread.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/time.h>
}

#include "averror.h"
#include "avhandles.h"
#include "readhost.h"

namespace velloran {

namespace {
constexpr int kMaxQueueBytes = 15 * 1024 * 1024;
constexpr int kMinFrames = 25;
constexpr int kWaitMs = 10;
constexpr int kIdleMs = 100;
// Reports of the end of the file read past before they count, and for how long at most.
constexpr int kEndReadsPastLimit = 100000;
constexpr int kEndReadsPastMs = 200;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TStreamSlot& Video(IReadHost& host) { return host.Slots()[static_cast<size_t>(TStreamKind::Video)]; }
TStreamSlot& Audio(IReadHost& host) { return host.Slots()[static_cast<size_t>(TStreamKind::Audio)]; }
TStreamSlot& Subtitle(IReadHost& host) { return host.Slots()[static_cast<size_t>(TStreamKind::Subtitle)]; }
}  // namespace

TAVReadThread::TAVReadThread(IReadHost* host)
    : FHost(host),
      FThread(std::make_unique<TEngineThread>(
          "read", [this] { Execute(); }, true)) {}

void TAVReadThread::WaitForWork(int ms) {
  std::unique_lock lock(FHost->WakeUp().Mutex);
  FHost->WakeUp().Cond.wait_for(lock, std::chrono::milliseconds(ms));
}

void TAVReadThread::Execute() {
  IReadHost& p = *FHost;
  for (TStreamSlot& slot : p.Slots())
    if (slot.Decoder && slot.Decoder->Thread() != nullptr) slot.Decoder->Thread()->Start();
  if (infinite_buffer < 0 && p.RealTime()) infinite_buffer = 1;

  bool eof = false;
  const PAVPacket packet(av_packet_alloc());
  AVPacket* pkt = packet.get();
  if (pkt == nullptr) return;
  while (!p.AbortRequested() && !FIOError) {
    ForwardPause();
    if (PausedNetworkStream()) {
      SleepMs(kWaitMs);
      continue;
    }
    if (p.SeekRequest().Pending) {
      Seek();
      eof = false;
      FEndStreak = 0;
    }
    QueueAttachments();
    if (QueuesFull()) {
      WaitForWork(kWaitMs);
      continue;
    }
    SwitchStreams();

    const unsigned errorsBefore = p.ErrorCount();
    p.ReadState().TimedOut = false;
    p.ReadState().StartedAt = av_gettime_relative();
    const int ret = p.ReadPacket(pkt);
    p.ReadState().StartedAt = 0;
    if (ret < 0) {
      if (!eof && MayBeMissingData(ret)) continue;
      HandleReadFailure(ret, eof, errorsBefore);
      continue;
    }
    FEndStreak = 0;
    eof = false;
    p.PollShoutcastMeta();
    JoinTimeline(pkt);
  }
  // After an I/O error: idle until the player closes.
  while (!p.AbortRequested()) SleepMs(kIdleMs);
}

void TAVReadThread::ForwardPause() {
  IReadHost& p = *FHost;
  const bool paused = p.Paused();
  if (paused == p.ReadState().LastPaused) return;
  p.ReadState().LastPaused = paused;
  if (p.Input()->iformat == nullptr) return;  // devices have nothing to pause
  if (paused)
    p.ReadState().PauseReturn = av_read_pause(p.Input());
  else
    av_read_play(p.Input());
}

bool TAVReadThread::PausedNetworkStream() const {
  IReadHost& p = *FHost;
  if (!p.Paused()) return false;
  if (p.Input()->iformat != nullptr && std::strcmp(p.Input()->iformat->name, "rtsp") == 0) return true;
  return p.Input()->pb != nullptr && p.Movie().rfind("mmsh:", 0) == 0;
}

// The time (AV_TIME_BASE) of the video's last key frame at or before target, when the
// stream's index knows it.
int64_t TAVReadThread::KeyFrameAtOrBefore(int64_t target) const {
  const AVStream* st = Video(*FHost).Stream;
  if (st == nullptr || avformat_index_get_entries_count(st) <= 0) return AV_NOPTS_VALUE;
  int64_t ts = av_rescale_q(target, AV_TIME_BASE_Q, st->time_base);
  const AVIndexEntry* entry =
      avformat_index_get_entry_from_timestamp(const_cast<AVStream*>(st), ts, AVSEEK_FLAG_BACKWARD);
  if (entry == nullptr || entry->timestamp == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;
  return av_rescale_q(entry->timestamp, st->time_base, AV_TIME_BASE_Q);
}

// The key frame of the video's index nearest target among those that lie beyond `from` in
// the seek's direction (AV_TIME_BASE), AV_NOPTS_VALUE when there is none.
int64_t TAVReadThread::KeyFrameTowards(int64_t target, int64_t from, bool forward) const {
  const AVStream* st = Video(*FHost).Stream;
  if (st == nullptr) return AV_NOPTS_VALUE;
  auto* stream = const_cast<AVStream*>(st);
  const int count = avformat_index_get_entries_count(stream);
  // A key frame this close to where the seek starts would not move the picture.
  const int64_t margin = AV_TIME_BASE / 10;
  int64_t best = AV_NOPTS_VALUE;
  for (int i = 0; i < count; ++i) {
    const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
    if (entry == nullptr || (entry->flags & AVINDEX_KEYFRAME) == 0 || entry->timestamp == AV_NOPTS_VALUE) continue;
    const int64_t time = av_rescale_q(entry->timestamp, st->time_base, AV_TIME_BASE_Q);
    const bool moves = forward ? time > from + margin : time < from - margin;
    if (!moves) continue;
    if (best == AV_NOPTS_VALUE || std::llabs(time - target) < std::llabs(best - target)) best = time;
  }
  return best;
}

// The time to ask the demuxer for so that it goes to the key frame at `key` (AV_TIME_BASE):
// halfway to the next key frame. The index may hold decoding times while the demuxer compares
// presentation times, which come a few pictures later.
int64_t TAVReadThread::DemuxerTargetFor(int64_t key) const {
  const int64_t next = KeyFrameTowards(key, key, true);
  return next == AV_NOPTS_VALUE ? key + AV_TIME_BASE / 2 : key + (next - key) / 2;
}

// Where a seek lands (AV_TIME_BASE), AV_NOPTS_VALUE when not known. A key-frame seek lands on
// the key frame nearest its target among those that move the picture in its direction, the
// sound starting there too; a forward one with no key frame ahead lands on its target.
int64_t TAVReadThread::SeekLanding(TAVSeekMode mode, int64_t target, int64_t rel) const {
  if (mode != TAVSeekMode::smKeyFrame) return target;
  if (FHost->SeekPositionMode() != TAVSeekPositionMode::spDefault) return AV_NOPTS_VALUE;
  if (rel == 0) return KeyFrameAtOrBefore(target);
  const int64_t key = KeyFrameTowards(target, target - rel, rel > 0);
  if (key != AV_NOPTS_VALUE) return key;
  return rel > 0 ? target : KeyFrameAtOrBefore(target);
}

void TAVReadThread::Seek() {
  IReadHost& p = *FHost;
  TSeekRequest& request = p.SeekRequest();
  TSeekLanding& landingAt = p.SeekLanding();
  int64_t target;
  int64_t rel;
  TAVSeekMode mode;
  int generation;
  {
    std::lock_guard lock(request.Lock);
    target = request.Pos;
    rel = request.Rel;
    mode = request.Mode;
    generation = request.Generation;
  }
  // The request is on the joined timeline; the demuxer seeks in the segment's own times.
  const int64_t continuousTarget = target;
  const int64_t shift =
      static_cast<int64_t>(std::llround(FTimeline.RawTime(static_cast<double>(target) / 1e6) * 1e6)) - target;
  target += shift;
  int64_t landing = SeekLanding(mode, target, rel);
  // A key-frame seek asks the demuxer for the key frame it lands on, which may lie past the
  // target.
  if (mode == TAVSeekMode::smKeyFrame && landing != AV_NOPTS_VALUE) target = DemuxerTargetFor(landing);
  if (landing != AV_NOPTS_VALUE) landing -= shift;
  // A key frame at or before the target, whichever way the seek goes: from there the decoding
  // threads skip to the target itself. A window bounded by the current position would make
  // a short forward seek land on the next key frame, past the target.
  int64_t min = std::numeric_limits<int64_t>::min();
  int64_t max = target;
  if (p.SeekPositionMode() == TAVSeekPositionMode::spForwardRequest) {
    min = target;
    max = std::numeric_limits<int64_t>::max();
  }
  const int flags = mode == TAVSeekMode::smAnyFrame ? AVSEEK_FLAG_ANY : 0;
  // Live devices cannot seek.
  const bool sought = p.Input()->iformat != nullptr && avformat_seek_file(p.Input(), -1, min, target, max, flags) >= 0;
  if (sought) {
    DropHeld();
    FTimeline.Restart(static_cast<double>(continuousTarget) / 1e6);
    p.ReadState().VideoEnd = static_cast<double>(continuousTarget) / 1e6;
    // Where the decoding threads stop skipping; set before any packet of the new serials is
    // queued.
    landingAt.Target = landing == AV_NOPTS_VALUE ? NAN : static_cast<double>(landing) / 1000000.0;
    for (TStreamSlot& slot : p.Slots()) {
      if (slot.Index < 0) continue;
      slot.Packets->Flush();
      slot.Packets->Put(p.FlushPacket());
    }
    landingAt.VideoSerial = Video(p).Packets->Serial();
    landingAt.AudioSerial = Audio(p).Packets->Serial();
    const int64_t clockStart = landing != AV_NOPTS_VALUE ? landing : continuousTarget;
    p.StartExternalClock(static_cast<double>(clockStart) / 1000000.0);
  }
  {
    std::lock_guard lock(request.Lock);
    // A request that replaced this one meanwhile stays pending and is served next.
    if (generation == request.Generation) {
      if (!sought)
        request.Target = NAN;  // playback goes on where it was
      else if (landing != AV_NOPTS_VALUE)
        request.Target = static_cast<double>(landing) / 1000000.0;
      request.LandsOnTarget = landing != AV_NOPTS_VALUE;
      request.Pending = false;
    }
  }
  p.ReadState().AttachmentsWanted = true;
  p.RequestStepIfPaused();  // a paused player shows the picture at the new position
}

void TAVReadThread::QueueAttachments() {
  IReadHost& p = *FHost;
  if (!p.ReadState().AttachmentsWanted) return;
  AVStream* st = Video(p).Stream;
  if (st != nullptr && (st->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0) {
    const PAVPacket copy(av_packet_alloc());
    if (copy == nullptr || av_packet_ref(copy.get(), &st->attached_pic) < 0)
      throw std::runtime_error("Failed to copy attached picture");
    Video(p).Packets->Put(copy.get());
    Video(p).Packets->put_nullpacket(p.ContainerIndex(TStreamKind::Video));
  }
  p.ReadState().AttachmentsWanted = false;
}

bool TAVReadThread::QueuesFull() const {
  IReadHost& p = *FHost;
  int bytes = 0;
  for (const TStreamSlot& slot : p.Slots()) bytes += slot.Packets->Size();
  if (infinite_buffer < 1 && bytes > kMaxQueueBytes) return true;
  for (const TStreamSlot& slot : p.Slots()) {
    const TAVPacketQueue& q = *slot.Packets;
    const bool enough = slot.Index < 0 || q.AbortRequest() || q.NbPackets() > kMinFrames;
    const AVStream* st = slot.Stream;
    const bool stillPicture = st != nullptr && (st->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
    if (!enough && !(slot.Kind == TStreamKind::Video && stillPicture)) return false;
  }
  return true;
}

void TAVReadThread::SwitchStreams() {
  IReadHost& p = *FHost;
  // A request is served only while its kind has a stream selected; otherwise it is dropped.
  for (TStreamKind kind : {TStreamKind::Video, TStreamKind::Audio, TStreamKind::Subtitle})
    if (p.Slots()[static_cast<size_t>(kind)].Changed.exchange(false) && p.ContainerIndex(kind) >= 0)
      p.SwitchStream(kind);
}

bool TAVReadThread::SourceFailed() const {
  IReadHost& p = *FHost;
  return p.ReadState().TimedOut || (p.Input()->pb != nullptr && p.Input()->pb->error != 0);
}

// What the user reads: the libraries' own words when they logged any during the read.
std::string TAVReadThread::FailureText(int ret, unsigned errorsBefore) const {
  IReadHost& p = *FHost;
  if (p.ReadState().TimedOut) return FormatText("nothing arrived for %d s", p.Timeout());
  if (p.ErrorCount() != errorsBefore) {
    const std::string logged = p.LastErrorMessage();
    if (!logged.empty()) return logged;
  }
  const int code = p.Input()->pb != nullptr && p.Input()->pb->error != 0 ? p.Input()->pb->error : ret;
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// A file cut off (the first part of a recording copied) has an index that lists samples past
// its end: reading such a sample reports the end of the file, and the samples after it that
// are there read well. Reports of the end are read past for a moment before they count.
bool TAVReadThread::MayBeMissingData(int ret) {
  if (ret != AVERROR_EOF || SourceFailed()) return false;
  const int64_t now = av_gettime_relative();
  if (FEndStreak++ == 0) FEndStreakSince = now;
  return FEndStreak <= kEndReadsPastLimit && now - FEndStreakSince < kEndReadsPastMs * 1000;
}

void TAVReadThread::HandleReadFailure(int ret, bool& eof, unsigned errorsBefore) {
  IReadHost& p = *FHost;
  if (p.AbortRequested()) return;  // the close ended the read
  if (SourceFailed()) {
    // Nothing more will come: what arrived plays out and its end is reported, so that a
    // play queue moves on; the loss is the last error and reported at once.
    ReleaseHeld();
    if (!eof) PutEofMarker();
    eof = true;
    p.ReportSourceLost(FailureText(ret, errorsBefore));
    FIOError = true;
    return;
  }
  if (!eof && (ret == AVERROR_EOF || (p.Input()->pb != nullptr && avio_feof(p.Input()->pb)))) {
    eof = true;
    ReleaseHeld();
    PutEofMarker();
  }
  if (eof) {
    if (p.ContainerIndex(TStreamKind::Video) >= 0)
      Video(p).Packets->put_nullpacket(p.ContainerIndex(TStreamKind::Video));
    Audio(p).Packets->put_nullpacket(p.ContainerIndex(TStreamKind::Audio));
    Subtitle(p).Packets->put_nullpacket(p.ContainerIndex(TStreamKind::Subtitle));
    SleepMs(kWaitMs);
  } else {
    WaitForWork(kWaitMs);
  }
}

bool TAVReadThread::InPlayRange(const AVPacket* pkt) const {
  IReadHost& p = *FHost;
  if (p.EndTime() == AV_NOPTS_VALUE) return true;
  const int64_t startTime = p.StartTime();
  const int64_t start = startTime != AV_NOPTS_VALUE ? startTime : 0;
  const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
  const AVStream* st = p.Input()->streams[pkt->stream_index];
  const int64_t sst = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
  const double t = static_cast<double>(ts - sst) * av_q2d(st->time_base) - static_cast<double>(start) / 1000000.0;
  return t <= p.Duration();
}

namespace {
double Seconds(int64_t ts, AVRational tb) { return ts == AV_NOPTS_VALUE ? NAN : static_cast<double>(ts) * av_q2d(tb); }

TPacketTimeline::TTimes TimesOf(const AVPacket* pkt, AVRational tb) {
  const int64_t ts = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
  return {.dts = Seconds(ts, tb), .duration = pkt->duration > 0 ? Seconds(pkt->duration, tb) : NAN};
}

void MoveTimes(AVPacket* pkt, double offset, AVRational tb) {
  if (offset == 0 || tb.num <= 0) return;
  const auto shift = static_cast<int64_t>(std::llround(offset / av_q2d(tb)));
  if (pkt->pts != AV_NOPTS_VALUE) pkt->pts += shift;
  if (pkt->dts != AV_NOPTS_VALUE) pkt->dts += shift;
}
}  // namespace

void TAVReadThread::JoinTimeline(AVPacket* pkt) {
  IReadHost& p = *FHost;
  const int index = pkt->stream_index;
  const bool timed = index == p.ContainerIndex(TStreamKind::Video) || index == p.ContainerIndex(TStreamKind::Audio);
  if (!timed) {
    QueueJoined(pkt, FTimeline.SharedOffset());
    return;
  }
  // An empty packet carries no sound or picture, and its time says nothing.
  if (pkt->size == 0 && pkt->side_data_elems == 0) {
    av_packet_unref(pkt);
    return;
  }
  const AVRational tb = p.Input()->streams[index]->time_base;
  const TPacketTimeline::TTimes times = TimesOf(pkt, tb);
  auto held = FHeld.find(index);
  if (held != FHeld.end()) {
    FTimeline.Decide(index, times);
    PAVPacket first = std::move(held->second);
    FHeld.erase(held);
    QueueJoined(first.get(), FTimeline.Offset(index));
  }
  if (FTimeline.Offer(index, times) == TPacketTimeline::TVerdict::Hold) {
    PAVPacket keep(av_packet_alloc());
    if (keep != nullptr) {
      av_packet_move_ref(keep.get(), pkt);
      FHeld.emplace(index, std::move(keep));
      return;
    }
    FTimeline.Decide(index, {});
  }
  QueueJoined(pkt, FTimeline.Offset(index));
}

void TAVReadThread::QueueJoined(AVPacket* pkt, double offset) {
  const AVRational tb = FHost->Input()->streams[pkt->stream_index]->time_base;
  MoveTimes(pkt, offset, tb);
  NoteReadEnd(*pkt, tb);
  DispatchPacket(pkt);
}

// Where the timed streams' packets read so far end.
void TAVReadThread::NoteReadEnd(const AVPacket& pkt, AVRational tb) {
  IReadHost& p = *FHost;
  const bool video = pkt.stream_index == p.ContainerIndex(TStreamKind::Video);
  if (!video && pkt.stream_index != p.ContainerIndex(TStreamKind::Audio)) return;
  const int64_t ts = pkt.pts != AV_NOPTS_VALUE ? pkt.pts : pkt.dts;
  if (ts == AV_NOPTS_VALUE) return;
  const double end = static_cast<double>(ts + std::max<int64_t>(pkt.duration, 0)) * av_q2d(tb);
  const auto raise = [end](std::atomic<double>& value) {
    const double now = value;
    if (std::isnan(now) || end > now) value = end;
  };
  raise(p.ReadState().End);
  if (video) raise(p.ReadState().VideoEnd);
}

void TAVReadThread::ReleaseHeld() {
  for (auto& [index, packet] : FHeld) {
    FTimeline.Decide(index, {});
    QueueJoined(packet.get(), FTimeline.Offset(index));
  }
  FHeld.clear();
}

void TAVReadThread::DropHeld() { FHeld.clear(); }

void TAVReadThread::DispatchPacket(AVPacket* pkt) {
  IReadHost& p = *FHost;
  const bool inRange = InPlayRange(pkt);
  if (inRange != last_pkt_in_range && !inRange) PutEofMarker();
  last_pkt_in_range = inRange;
  const bool attachedPicture =
      Video(p).Stream != nullptr && (Video(p).Stream.load()->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
  if (pkt->stream_index == p.ContainerIndex(TStreamKind::Audio) && inRange && !Audio(p).Disabled) {
    Audio(p).Packets->Put(pkt);
    FLastPktType = 1;
  } else if (pkt->stream_index == p.ContainerIndex(TStreamKind::Video) && inRange && !attachedPicture &&
             !Video(p).Disabled) {
    Video(p).Packets->Put(pkt);
    FLastPktType = 2;
  } else if (pkt->stream_index == p.ContainerIndex(TStreamKind::Subtitle) && inRange && !Subtitle(p).Disabled) {
    Subtitle(p).Packets->Put(pkt);
  } else {
    av_packet_unref(pkt);
  }
}

void TAVReadThread::PutEofMarker() {
  IReadHost& p = *FHost;
  const int video = p.ContainerIndex(TStreamKind::Video);
  const int audio = p.ContainerIndex(TStreamKind::Audio);
  if (video < 0 || audio < 0) {
    if (video >= 0)
      Video(p).Packets->Put(p.EofPacket());
    else if (audio >= 0)
      Audio(p).Packets->Put(p.EofPacket());
    return;
  }
  if (FLastPktType == 2)
    Video(p).Packets->Put(p.EofPacket());
  else
    Audio(p).Packets->Put(p.EofPacket());
  FLastPktType = 0;
}

}  // namespace velloran
