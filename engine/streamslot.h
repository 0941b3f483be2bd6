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
#include "streamproperties.h"

namespace velloran {

enum class TStreamKind { Video, Audio, Subtitle };
inline constexpr int kStreamKindCount = 3;

struct TStreamSlot {
  explicit TStreamSlot(TStreamKind kind) : Kind(kind) {}
  TStreamSlot(const TStreamSlot&) = delete;
  TStreamSlot& operator=(const TStreamSlot&) = delete;

  const TStreamKind Kind;
  // Position of the playing stream in IdxList, -1 for none: written by the UI thread (switch
  // requests) and by the read thread.
  std::atomic<int> Index{-1};
  // Container indexes of this kind's streams, set at open; the read thread removes one that
  // fails to reopen in a switch. After open, read and changed under the player's stream list lock.
  std::vector<int> IdxList;
  std::vector<std::unique_ptr<TAVStreamProperties>> PropList;  // set at open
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
