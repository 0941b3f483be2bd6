/*
 * Singly linked FIFO whose nodes are recycled through a free list; each node records the serial
 * that was current when it was queued. Queuing the flush marker increments the serial, so readers
 * can tell packets from before a flush. Start clears the abort flag and queues the flush marker.
 * Abort sets the flag and wakes a blocked Get. Byte size counts each payload plus 80 bytes per
 * node.
 */
#include "packetqueue.h"

#include <memory>
#include <new>

extern "C" {
#include <libavutil/mem.h>
}

namespace velloran {

TAVPacketQueue::TAVPacketQueue(AVPacket* flushPkt, AVPacket* eofPkt) : FFlushPkt(flushPkt), FEofPkt(eofPkt) {}

TAVPacketQueue::~TAVPacketQueue() {
  // Flush moves the queued nodes onto the free list, so FreeNodes deletes them all together.
  Flush();
  FreeNodes(FFreeNodes);
}

bool TAVPacketQueue::IsMarker(const AVPacket* pkt) const {
  // Null packets from put_nullpacket have no data and are never taken for markers.
  if (pkt->data == nullptr) return false;
  return (FFlushPkt != nullptr && pkt->data == FFlushPkt->data) || (FEofPkt != nullptr && pkt->data == FEofPkt->data);
}

PMyAVPacketList TAVPacketQueue::NewNode() {
  if (FFreeNodes != nullptr) {
    PMyAVPacketList node = FFreeNodes;
    FFreeNodes = node->next;
    node->next = nullptr;
    return node;
  }
  // If the packet allocation fails, the unique_ptr frees the node.
  auto node = std::unique_ptr<TMyAVPacketList>(new (std::nothrow) TMyAVPacketList());
  if (node == nullptr) return nullptr;
  node->pkt.reset(av_packet_alloc());
  if (node->pkt == nullptr) return nullptr;
  return node.release();
}

void TAVPacketQueue::RecycleNode(PMyAVPacketList node) {
  av_packet_unref(node->pkt.get());
  node->next = FFreeNodes;
  FFreeNodes = node;
}

void TAVPacketQueue::FreeNodes(PMyAVPacketList list) {
  while (list != nullptr) {
    PMyAVPacketList next = list->next;
    delete list;
    list = next;
  }
}

int TAVPacketQueue::Put_Private(AVPacket* pkt) {
  if (FAbortRequest) return -1;
  PMyAVPacketList node = NewNode();
  if (node == nullptr) return -1;
  if (IsMarker(pkt)) {
    // Markers point at constant text: copy the record, leave the player's marker intact.
    node->pkt->data = pkt->data;
    node->pkt->size = pkt->size;
    node->pkt->stream_index = pkt->stream_index;
  } else {
    av_packet_move_ref(node->pkt.get(), pkt);
  }
  // The flush marker is recognised by address, and the serial is raised before stamping. Example:
  // at serial 3, the flush marker and the packets after it get 4.
  if (pkt == FFlushPkt) ++FSerial;
  node->serial = FSerial;
  if (FLastPkt == nullptr)
    FFirstPkt = node;
  else
    FLastPkt->next = node;
  FLastPkt = node;
  ++FNbPackets;
  // Example: a 1000-byte packet adds 1080 to FSize.
  FSize += node->pkt->size + kPacketNodeOverhead;
  FCond.notify_one();
  return 0;
}

int TAVPacketQueue::Put(AVPacket* pkt) {
  int result;
  {
    std::lock_guard lock(FMutex);
    result = Put_Private(pkt);
  }
  // On failure, an ordinary packet is unreferenced so the caller is left with nothing to release;
  // markers stay intact.
  if (result < 0 && pkt != FFlushPkt && !IsMarker(pkt)) av_packet_unref(pkt);
  return result;
}

int TAVPacketQueue::put_nullpacket(int stream_index) {
  const PAVPacket pkt(av_packet_alloc());
  if (pkt == nullptr) return -1;
  pkt->data = nullptr;
  pkt->size = 0;
  pkt->stream_index = stream_index;
  return Put(pkt.get());
}

int TAVPacketQueue::Get(AVPacket* pkt, int block, int* Aserial) {
  std::unique_lock lock(FMutex);
  for (;;) {
    if (FAbortRequest) return -1;
    if (PMyAVPacketList node = FFirstPkt; node != nullptr) {
      FFirstPkt = node->next;
      // Removing the last node also clears the tail.
      if (FFirstPkt == nullptr) FLastPkt = nullptr;
      --FNbPackets;
      FSize -= node->pkt->size + kPacketNodeOverhead;
      av_packet_move_ref(pkt, node->pkt.get());
      if (Aserial != nullptr) *Aserial = node->serial;
      RecycleNode(node);
      return 1;
    }
    // A non-blocking call on an empty queue returns -1, the same as an abort.
    if (block == 0) return -1;
    // The loop rechecks the abort flag and the head after every wakeup, spurious ones included.
    FCond.wait(lock);
  }
}

void TAVPacketQueue::Flush() {
  std::lock_guard lock(FMutex);
  // The serial and the abort flag are left unchanged; only the queued packets go.
  while (FFirstPkt != nullptr) {
    PMyAVPacketList node = FFirstPkt;
    FFirstPkt = node->next;
    RecycleNode(node);
  }
  FLastPkt = nullptr;
  FNbPackets = 0;
  FSize = 0;
}

void TAVPacketQueue::Abort() {
  std::lock_guard lock(FMutex);
  FAbortRequest = true;
  FCond.notify_one();
}

void TAVPacketQueue::Start() {
  std::lock_guard lock(FMutex);
  FAbortRequest = false;
  // Called directly because FMutex is already held, which enqueues the marker with a new serial.
  if (FFlushPkt != nullptr) Put_Private(FFlushPkt);
}

}  // namespace velloran
