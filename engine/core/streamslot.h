#pragma once
// One kind of stream (video, audio, subtitle) of an open source: which streams of the source
// are of that kind, which one plays, and the queues, codec context and decoder that play it.
#include <atomic>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "decoder.h"
#include "framequeue.h"
#include "packetqueue.h"
#include "trackfacts.h"

namespace velloran {

struct TStreamSlot {
  explicit TStreamSlot(TStreamKind kind) : Kind(kind) {}
  TStreamSlot(const TStreamSlot&) = delete;
  TStreamSlot& operator=(const TStreamSlot&) = delete;

  const TStreamKind Kind;
  // Position of the playing stream in Tracks, -1 for none: written by the UI thread (switch
  // requests) and by the read thread.
  std::atomic<int> Index{-1};
  // This kind's streams, set at open and never erased until the close: a stream that fails to
  // open is marked not playable (the open, or the read thread in a switch). After open, read
  // and changed under the player's stream list lock.
  std::vector<TAVTrack> Tracks;
  // Written at open and by the read thread's switches; read by every playback thread.
  std::atomic<AVStream*> Stream{nullptr};
  // Owned; opened and freed by the component open/close (open, read thread in a switch, UI at
  // close) and used only by this kind's decoder and those routines.
  PAVCodecContext CodecCtx;
  std::atomic<bool> Changed{false};   // UI sets with a new Index, the read thread serves and clears
  std::atomic<bool> Disabled{false};  // UI writes; the read thread reads per packet
  // Created at open, freed at close. A switch keeps the queues (the clocks refer to the packet
  // queue's serial) and replaces the decoder after its thread has ended.
  std::unique_ptr<TAVPacketQueue> Packets;
  std::unique_ptr<TFrameQueue> Frames;
  std::unique_ptr<TDecoder> Decoder;
  // Mirror of "a decoder exists", for Playing on any thread.
  std::atomic<bool> HasDecoder{false};
};

}  // namespace velloran
