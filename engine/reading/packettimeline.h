#pragma once
// Joins a source's packet times into one timeline. Recordings joined end to end restart their
// times, and some muxers jump them forward by minutes: such a break, once the packets after it
// confirm it, starts a new segment whose times are moved on to follow the end of what came
// before. Every stream that makes the same break joins that segment, so the streams stay in
// step. Times that jump and do not go on from there are noise and are left as they are, for the
// decoders' own rules. Plain logic in seconds; the read thread owns it.
#include <cmath>
#include <map>
#include <vector>

namespace velloran {

class TPacketTimeline {
 public:
  // The times of one packet in seconds (NaN: unknown).
  struct TTimes {
    double dts = NAN;
    double duration = NAN;
  };

  // What to do with a packet offered: queue it with its stream's offset, or hold it until the
  // stream's next packet shows whether its jump is real (Decide).
  enum class TVerdict { Pass, Hold };

  // A break must move the times back by more than this, or forward by more than kMaxHole;
  // smaller forward gaps are holes that play as they are.
  static constexpr double kBackTolerance = 0.25;
  static constexpr double kMaxHole = 10.0;

  // A seek landing in the segment that holds continuous time `position` (NaN: the first).
  void Restart(double position);

  // A packet of a stream that keeps time (audio, video). While a packet is held the caller
  // offers none of that stream's until Decide.
  TVerdict Offer(int stream, const TTimes& times);
  // The held packet of the stream, given the stream's next packet (or none: NaN times, at the
  // end of the source): applies its jump when the next one goes on from it.
  void Decide(int stream, const TTimes& next);

  // Seconds to add to the stream's times now. Streams that keep no time (subtitles) follow
  // the segment the timed streams reached last.
  double Offset(int stream) const;
  double SharedOffset() const;
  // The raw time to seek to for continuous time `position`.
  double RawTime(double position) const;
  int SegmentCount() const { return static_cast<int>(FSegments.size()); }

 private:
  struct TSegment {
    double offset = 0;
    double start = 0;  // continuous time of its first packet
  };
  struct TStream {
    int segment = 0;
    double lastDts = NAN;   // raw
    double lastStep = NAN;  // seconds between its packets, or their duration
    bool holding = false;
    TTimes held;
  };

  static TStream FreshStream(int segment);
  bool IsBreak(const TStream& s, double dts) const;
  void Advance(TStream& s, const TTimes& times);
  double ContinuousEnd() const;
  int SegmentAt(double position) const;

  std::vector<TSegment> FSegments{TSegment{}};
  std::map<int, TStream> FStreams;
  int FLatestSegment = 0;
};

}  // namespace velloran
