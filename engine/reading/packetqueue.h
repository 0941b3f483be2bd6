#pragma once
// Thread-safe FIFO of compressed packets between the read thread and one decoder.
#include <atomic>
#include <condition_variable>
#include <mutex>

extern "C" {
#include <libavcodec/packet.h>
}

#include "avhandles.h"

namespace velloran {

// Bytes counted per queued node on top of the payload.
constexpr int kPacketNodeOverhead = 80;

struct TMyAVPacketList {
  PAVPacket pkt;  // reused through the free list
  TMyAVPacketList* next = nullptr;
  int serial = 0;
};
using PMyAVPacketList = TMyAVPacketList*;

class TAVPacketQueue {
 public:
  // The markers belong to the player; they are recognised by address and never released.
  TAVPacketQueue(AVPacket* flushPkt, AVPacket* eofPkt);
  ~TAVPacketQueue();
  TAVPacketQueue(const TAVPacketQueue&) = delete;
  TAVPacketQueue& operator=(const TAVPacketQueue&) = delete;

  // Moves pkt into the queue (0), or releases it unless it is the flush marker (-1).
  int Put(AVPacket* pkt);
  int put_nullpacket(int stream_index);
  // Moves the head into pkt: 1, or -1 when aborted or (non-blocking) empty.
  int Get(AVPacket* pkt, int block, int* Aserial);
  void Flush();
  void Abort();
  void Start();

  bool AbortRequest() const { return FAbortRequest.load(); }
  int NbPackets() const { return FNbPackets.load(); }
  int Size() const { return FSize.load(); }
  int Serial() const { return FSerial.load(); }
  // The serial counter itself, for clocks that follow this queue.
  const std::atomic<int>* SerialPtr() const { return &FSerial; }
  AVPacket* FlushPkt() const { return FFlushPkt; }
  AVPacket* EofPkt() const { return FEofPkt; }
  bool IsMarker(const AVPacket* pkt) const;

 private:
  int Put_Private(AVPacket* pkt);          // caller holds FMutex
  PMyAVPacketList NewNode();               // caller holds FMutex
  void RecycleNode(PMyAVPacketList node);  // caller holds FMutex
  void FreeNodes(PMyAVPacketList list);

  AVPacket* const FFlushPkt;
  AVPacket* const FEofPkt;
  std::mutex FMutex;              // guards the list, the free list and every counter's updates
  std::condition_variable FCond;  // signalled on put and abort
  PMyAVPacketList FFirstPkt = nullptr;
  PMyAVPacketList FLastPkt = nullptr;
  PMyAVPacketList FFreeNodes = nullptr;
  // Written under FMutex; read without it by the read thread and the decoders.
  std::atomic<int> FSerial{0};
  std::atomic<int> FNbPackets{0};
  std::atomic<int> FSize{0};
  std::atomic<bool> FAbortRequest{true};
};

}  // namespace velloran
