#pragma once
// The demuxing thread: reads packets from the source into the player's packet queues.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "avhandles.h"
#include "enginethread.h"
#include "packettimeline.h"
#include "types.h"

extern "C" {
#include <libavcodec/packet.h>
}

namespace velloran {

class IReadHost;

class TAVReadThread {
 public:
  // Creates the thread suspended; Start() runs it.
  explicit TAVReadThread(IReadHost* host);
  void Start() { FThread->Start(); }
  TEngineThread& Thread() { return *FThread; }

 private:
  void Execute();
  void ForwardPause();
  bool PausedNetworkStream() const;
  void Seek();
  int64_t KeyFrameAtOrBefore(int64_t target) const;
  int64_t KeyFrameTowards(int64_t target, int64_t from, bool forward) const;
  int64_t DemuxerTargetFor(int64_t key) const;
  int64_t SeekLanding(TAVSeekMode mode, int64_t target, int64_t rel) const;
  void QueueAttachments();
  bool QueuesFull() const;
  void SwitchStreams();
  bool MayBeMissingData(int ret);
  void HandleReadFailure(int ret, bool& eof, unsigned errorsBefore);
  // The source failed for good: an I/O error, or a read the time limit ended.
  bool SourceFailed() const;
  std::string FailureText(int ret, unsigned errorsBefore) const;
  void DispatchPacket(AVPacket* pkt);
  // Joins the packet's times to the one timeline and queues it (a packet whose times jump is
  // held until its stream's next packet shows whether the jump is real).
  void JoinTimeline(AVPacket* pkt);
  void QueueJoined(AVPacket* pkt, double offset);
  void NoteReadEnd(const AVPacket& pkt, AVRational tb);
  // Queues the held packets as they are: nothing follows them (end of source) or a seek.
  void ReleaseHeld();
  void DropHeld();
  bool InPlayRange(const AVPacket* pkt) const;
  void PutEofMarker();
  void WaitForWork(int ms);

  IReadHost* FHost;
  bool last_pkt_in_range = false;
  int infinite_buffer = -1;
  int FLastPktType = 0;  // 0 none, 1 audio, 2 video
  bool FIOError = false;
  int FEndStreak = 0;  // reports of the end in a row, and since when
  int64_t FEndStreakSince = 0;
  TPacketTimeline FTimeline;
  std::map<int, PAVPacket> FHeld;  // by container stream index
  std::unique_ptr<TEngineThread> FThread;
};

}  // namespace velloran
