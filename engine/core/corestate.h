#pragma once
// The player core's state grouped by owner: each struct says once which thread writes it
// and what guards it. The lock order is in ARCHITECTURE.md.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
}

#include "audioparams.h"
#include "audiosync.h"
#include "avhandles.h"
#include "bitmap.h"
#include "framequeue.h"
#include "playbackspeed.h"
#include "soundtimes.h"
#include "sourceinputs.h"
#include "types.h"

struct Mix_Chunk;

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
  std::atomic<int64_t> StartedAt{0};  // when the running read began, 0 between reads
  std::atomic<bool> TimedOut{false};  // the interrupt callback sets it when the limit ends a read
  // Where the packets read so far end on the joined timeline (seconds, NaN before any): of the
  // pictures (reset by a seek to its target; the audio thread reads it) and of any timed stream
  // (the state timer grows Duration by it).
  std::atomic<double> VideoEnd{NAN};
  std::atomic<double> End{NAN};
  bool LastPaused = false;                     // the pause last forwarded to the demuxer
  std::atomic<int> PauseReturn{0};             // what the demuxer's pause answered (the UI reads)
  std::atomic<bool> AttachmentsWanted{false};  // a video open or a seek asks for the attached picture
  int64_t MetaPolledAt = 0;                    // when the ICY metadata was copied last
};

// The source and how it was opened: written by the UI thread or the open thread while no
// other player thread runs; read by the player's threads afterwards.
struct TOpenState {
  std::string Movie;
  std::string InputFormat;
  const AVInputFormat* Format = nullptr;
  std::vector<std::string> Options;
  PAVDictionary FormatOpts;
  PAVDictionary CodecOpts;
  PAVInput Ic;
  std::unique_ptr<IInputDevice> Device;  // the engine's own input device, when InputFormat names one
  TCustomIO CustomIO;                    // the I/O context of one of the engine's protocols
  bool IsRealTime = false;
  bool InitPaused = false;
  std::vector<std::string> ExternalSubtitleFiles;  // the UI reads them once the source is ready
  // The UI reads these once the source is open (the state timer grows Duration).
  std::atomic<bool> Infinite{false};
  std::atomic<double> Duration{0};
};

// Facts shared with the UI thread, every one guarded by Mutex (a leaf: no view is called
// under it).
struct TSharedFacts {
  mutable std::mutex Mutex;
  std::vector<IAVView*> Views;         // UI thread writes
  TAVMemoryBitmap CoverImage;          // UI thread writes
  std::vector<std::string> Metadatas;  // the open or the read thread (stream switch) writes
};

// The video thread's filter graph and what it publishes of it (the atomics, for any thread).
struct TVideoOut {
  PAVFilterGraph Graph;
  AVFilterContext* Source = nullptr;
  AVFilterContext* Sink = nullptr;
  double PtsScale = 1;                 // how the graph's chain stretches timestamps
  std::atomic<int> DrainedSerial{-1};  // the serial its decoder drained last
  PAVFrame PassedOver;                 // the last picture a seek passed over, and its serial
  int PassedOverSerial = -1;
  double LastReturnedTime = 0;
  double LastFilterDelay = 0;
  std::atomic<AVRational> Sar{AVRational{0, 1}};  // of the picture queued last; views read it
  // Size the sink's input link has without the display scaling (the natural picture), -1
  // without a graph; cached so other threads never touch the graph.
  std::atomic<int> SinkWidth{-1}, SinkHeight{-1};
  // Size of the pictures the graph makes (scaled for the views), -1 without a graph.
  std::atomic<int> ShownWidth{-1}, ShownHeight{-1};
  // The user chain's output (the scaler's input) and what the graph makes.
  TDisplaySize ChainSize, GraphOutput;
  AVRational ChainSar{0, 1};
  bool GraphScales = false;
  double LastRescale = -1e9;
};

// When and what the refresh thread shows. Other threads post to the frame timer: a resume
// adds the time spent paused, a picture flush (video thread) restarts it. The UI hand-over
// the refresh thread waits for reads Current and Cover.
struct TRefreshState {
  double FrameTimer = 0;  // when the next picture is due
  std::atomic<double> TimerShift{0};
  std::atomic<bool> TimerRestart{false};
  double MaxFrameDuration = 0;  // set at open
  PVideoFrame Current = nullptr;
  AVFrame* Cover = nullptr;                // the cover's wrapper while shown, owned by Current->bmp
  std::atomic<bool> StartBuffered{false};  // set once the start buffer is full
  double StartBufferSince = 0;             // when the start buffering began
  bool AlignToClock = false;               // the next picture waits for the master clock
  double AlignSince = 0;
};

// A decoded sound frame waiting for its time to be decided.
struct THeldSound {
  PAVFrame Frame;
  int Serial = -1;
};

// The audio thread's filter graph and the stamping of the sound it decodes.
struct TAudioFilterState {
  TAudioParams Input;    // what the graph was last built for
  PAVFilterGraph Graph;  // also freed by open and close while the thread does not run
  AVFilterContext* Source = nullptr;
  AVFilterContext* Sink = nullptr;
  bool HasChain = false;    // the graph holds a user chain
  int Serial = -1;          // serial of the frames the graph was last given
  TTempoTimeline Timeline;  // media time of the graph's output
  std::deque<THeldSound> Held;
  TSoundTimes SoundTimes;
  int Sequences = 0;
  std::atomic<int> Builds{0};  // graphs built (diagnostics and tests)
};

// The audio output: the mixer's thread fills its buffers (the stream's open sets it up before
// the channel starts); the atomics are read by any thread.
struct TAudioOut {
  TAudioParams Source;
  TAudioParams Target;  // fixed at the audio open
  PSwrContext Resampler;
  double Clock = 0;
  int ClockSerial = -1;
  double ClockSpeed = 1;  // speed of the samples output last
  int HWBufSize = 0;
  uint8_t* Buf = nullptr;  // points into Buf1, PlayingFrame or SilenceBuf
  PAVMemory<uint8_t> Buf1;
  unsigned Buf1Size = 0;
  PAVFrame PlayingFrame;  // a reference to the frame being output, so a flush cannot free it
  bool BufIsSilence = true;
  std::atomic<int> SilentBlocksWhileQueued{0};
  TAudioSyncCorrector Sync;
  unsigned BufSize = 0;
  unsigned BufIndex = 0;
  std::atomic<int> WriteBufSize{0};
  std::atomic<int64_t> CallbackTime{0};
  uint8_t SilenceBuf[1024] = {};
  uint8_t ChunkBuffer[1024] = {};
  Mix_Chunk* Chunk = nullptr;
  int Channel = -1;
};

}  // namespace velloran
