#pragma once
// What the read thread needs from the player it reads for: the state it works on, handed as
// whole structs, the source and the settings it reads, and the requests it makes.
#include <array>
#include <string>

#include "corestate.h"
#include "readwakeup.h"
#include "streamslot.h"
#include "types.h"

struct AVFormatContext;
struct AVPacket;

namespace velloran {

class IReadHost {
 public:
  virtual ~IReadHost() = default;

  // State the read thread works on (owners on the structs).
  virtual TReadState& ReadState() = 0;
  virtual TSeekRequest& SeekRequest() = 0;
  virtual TSeekLanding& SeekLanding() = 0;
  virtual std::array<TStreamSlot, kStreamKindCount>& Slots() = 0;
  virtual TContinueReadThread& WakeUp() = 0;

  // The open source: fixed while the read thread runs.
  virtual AVFormatContext* Input() const = 0;
  virtual const std::string& Movie() const = 0;
  virtual bool RealTime() const = 0;
  // Reads the next packet, from the engine's own device when the source is one.
  virtual int ReadPacket(AVPacket* pkt) = 0;

  // Facts and settings.
  virtual bool AbortRequested() const = 0;
  virtual bool Paused() const = 0;
  virtual int ContainerIndex(TStreamKind kind) const = 0;
  virtual TAVSeekPositionMode SeekPositionMode() const = 0;
  virtual int64_t StartTime() const = 0;
  virtual int64_t EndTime() const = 0;
  virtual double Duration() const = 0;
  virtual int Timeout() const = 0;
  virtual unsigned ErrorCount() const = 0;
  virtual std::string LastErrorMessage() const = 0;
  virtual AVPacket* FlushPacket() const = 0;
  virtual AVPacket* EofPacket() const = 0;

  // Requests.
  virtual void SwitchStream(TStreamKind kind) = 0;
  virtual void RequestStepIfPaused() = 0;
  virtual void ReportSourceLost(const std::string& detail) = 0;
  virtual void PollShoutcastMeta() = 0;
  virtual void StartExternalClock(double seconds) = 0;  // where a seek lands
};

}  // namespace velloran
