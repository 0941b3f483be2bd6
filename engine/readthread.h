#pragma once
// The demuxing thread: reads packets from the source into the player's packet queues.
#include <cstdint>
#include <memory>
#include <string>

#include "enginethread.h"
#include "types.h"

extern "C" {
#include <libavcodec/packet.h>
}

namespace velloran {

class TPlayerCore;

class TAVReadThread {
 public:
  // Creates the thread suspended; Start() runs it.
  explicit TAVReadThread(TPlayerCore* APlayer);
  void Start() { FThread->Start(); }
  TEngineThread& Thread() { return *FThread; }

 private:
  void Execute();
  void ForwardPause();
  bool PausedNetworkStream() const;
  void Seek();
  int64_t KeyFrameAtOrBefore(int64_t target) const;
  int64_t SeekLanding(TAVSeekMode mode, int64_t target, int64_t rel) const;
  void QueueAttachments();
  bool QueuesFull() const;
  void SwitchStreams();
  void HandleReadFailure(int ret, bool& eof, unsigned errorsBefore);
  // The source failed for good: an I/O error, or a read the time limit ended.
  bool SourceFailed() const;
  std::string FailureText(int ret, unsigned errorsBefore) const;
  void DispatchPacket(AVPacket* pkt);
  bool InPlayRange(const AVPacket* pkt) const;
  void PutEofMarker();
  void WaitForWork(int ms);

  TPlayerCore* FPlayer;
  bool last_pkt_in_range = false;
  int infinite_buffer = -1;
  int FLastPktType = 0;  // 0 none, 1 audio, 2 video
  bool FIOError = false;
  std::unique_ptr<TEngineThread> FThread;
};

}  // namespace velloran
