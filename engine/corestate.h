#pragma once
// The player core's state grouped by owner: each struct says once which thread writes it
// and what guards it. The lock order is in ARCHITECTURE.md.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>

#include "types.h"

namespace velloran {

// The seek request. StreamSeek (UI, or the read thread after a stream switch) writes it; the
// read thread serves it and clears it unless a newer request replaced it meanwhile. Every
// change is made under Lock; Pending and Target are read freely.
struct TSeekRequest {
  mutable std::mutex Lock;
  std::atomic<bool> Pending{false};
  int64_t Pos = 0;
  int64_t Rel = 0;
  TAVSeekMode Mode = TAVSeekMode::smExact;
  int Generation = 0;  // counts requests; a request replaced while served is served again
  // Target of the last accepted seek (seconds), which Position reports until the master clock
  // has run past it; NaN before any seek. Set by StreamSeek, and by the read thread when it
  // knows where the seek lands (a key frame before the target) or that it failed.
  std::atomic<double> Target{NAN};
  // Whether Position holds the target until the clocks reach it, or (where a key-frame seek
  // lands is not known) only until they run again.
  std::atomic<bool> LandsOnTarget{true};
};

// Where the last seek lands: the target (seconds) and the packet serials it began. The read
// thread (or the open, before it) writes them before it queues any packet of those serials;
// the decoding threads read them.
struct TSeekLanding {
  std::atomic<double> Target{NAN};
  std::atomic<int> VideoSerial{-1};
  std::atomic<int> AudioSerial{-1};
};

// The read thread's own state and what it publishes (the open resets it before the thread
// starts). Other threads read only the atomics.
struct TReadState {
  std::atomic<int64_t> StartedAt{0};      // when the running read began, 0 between reads
  std::atomic<bool> TimedOut{false};      // the interrupt callback sets it when the limit ends a read
  // Where the packets read so far end on the joined timeline (seconds, NaN before any): of the
  // pictures (reset by a seek to its target; the audio thread reads it) and of any timed stream
  // (the state timer grows Duration by it).
  std::atomic<double> VideoEnd{NAN};
  std::atomic<double> End{NAN};
  bool LastPaused = false;                // the pause last forwarded to the demuxer
  std::atomic<int> PauseReturn{0};        // what the demuxer's pause answered (the UI reads)
  std::atomic<bool> AttachmentsWanted{false};  // a video open or a seek asks for the attached picture
  int64_t MetaPolledAt = 0;               // when the ICY metadata was copied last
};

}  // namespace velloran
