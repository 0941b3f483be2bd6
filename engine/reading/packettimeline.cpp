/*
 * Maps each stream's raw decoding times onto one continuous timeline through numbered segments,
 * each with an offset. Offer passes a packet, or holds it when its time breaks from the stream's
 * last one. Decide then treats the jump as noise, or moves the stream to its next segment. The
 * first stream to confirm a break creates that segment at the continuous end of all streams.
 * Restart puts every stream back into the segment that holds a seek position.
 */
#include "packettimeline.h"

#include <algorithm>

namespace velloran {

namespace {
// A held packet's jump is real when the next packet follows it by its step, within this.
constexpr double kConfirmTolerance = 0.1;
// Packets further apart than this say nothing about a stream's usual step.
constexpr double kLongestStep = 1.0;
}  // namespace

TPacketTimeline::TStream TPacketTimeline::FreshStream(int segment) {
  TStream s;
  s.segment = segment;
  return s;
}

void TPacketTimeline::Restart(double position) {
  const int segment = std::isnan(position) ? 0 : SegmentAt(position);
  for (auto& [index, s] : FStreams) s = FreshStream(segment);
  FLatestSegment = segment;
}

bool TPacketTimeline::IsBreak(const TStream& s, double dts) const {
  if (std::isnan(s.lastDts)) return false;
  const double step = std::isnan(s.lastStep) ? 0 : s.lastStep;
  // Example: with a last dts of 5.0 and a step of 0.04, a dts below 4.75 or above 15.04 is a
  // break, while 12.0 is a hole.
  return dts < s.lastDts - kBackTolerance || dts > s.lastDts + step + kMaxHole;
}

TPacketTimeline::TVerdict TPacketTimeline::Offer(int stream, const TTimes& times) {
  // A stream seen for the first time joins the latest segment, not segment 0.
  TStream& s = FStreams.try_emplace(stream, FreshStream(FLatestSegment)).first->second;
  if (std::isnan(times.dts)) return TVerdict::Pass;
  if (IsBreak(s, times.dts)) {
    s.holding = true;
    s.held = times;
    return TVerdict::Hold;
  }
  Advance(s, times);
  return TVerdict::Pass;
}

void TPacketTimeline::Decide(int stream, const TTimes& next) {
  auto found = FStreams.find(stream);
  if (found == FStreams.end() || !found->second.holding) return;
  TStream& s = found->second;
  s.holding = false;
  const TTimes held = s.held;
  const double step = held.duration > 0 ? held.duration : (std::isnan(s.lastStep) ? 0 : s.lastStep);
  const bool confirmed = !std::isnan(next.dts) && std::fabs(next.dts - (held.dts + step)) <= kConfirmTolerance;
  if (!confirmed) return;  // noise: the times stay as they are, the stream's reference too
  const int segment = s.segment + 1;
  if (segment >= static_cast<int>(FSegments.size())) {
    const double end = ContinuousEnd();
    // The offset places the held dts at that end: an end of 600 and a held dts of 3 give an offset
    // of 597.
    FSegments.push_back(TSegment{.offset = end - held.dts, .start = end});
  }
  s.segment = segment;
  FLatestSegment = std::max(FLatestSegment, segment);
  // Cleared so that Advance takes no step from the gap across the jump.
  s.lastDts = NAN;
  Advance(s, held);
}

void TPacketTimeline::Advance(TStream& s, const TTimes& times) {
  // A positive duration wins; otherwise a gap counts only when it is positive and under
  // kLongestStep.
  if (times.duration > 0)
    s.lastStep = times.duration;
  else if (!std::isnan(s.lastDts) && times.dts > s.lastDts && times.dts - s.lastDts < kLongestStep)
    s.lastStep = times.dts - s.lastDts;
  s.lastDts = times.dts;
}

double TPacketTimeline::ContinuousEnd() const {
  double end = -INFINITY;
  for (const auto& [index, s] : FStreams) {
    if (std::isnan(s.lastDts)) continue;
    const double step = std::isnan(s.lastStep) ? 0 : s.lastStep;
    end = std::max(end, s.lastDts + step + FSegments[static_cast<size_t>(s.segment)].offset);
  }
  // When no stream has a time yet, the end is 0.
  return std::isinf(end) ? 0 : end;
}

int TPacketTimeline::SegmentAt(double position) const {
  int segment = 0;
  for (size_t i = 1; i < FSegments.size(); ++i)
    if (FSegments[i].start <= position) segment = static_cast<int>(i);
  return segment;
}

double TPacketTimeline::Offset(int stream) const {
  const auto found = FStreams.find(stream);
  // A stream not yet offered follows the latest segment.
  const int segment = found == FStreams.end() ? FLatestSegment : found->second.segment;
  return FSegments[static_cast<size_t>(segment)].offset;
}

double TPacketTimeline::SharedOffset() const { return FSegments[static_cast<size_t>(FLatestSegment)].offset; }

double TPacketTimeline::RawTime(double position) const {
  return position - FSegments[static_cast<size_t>(SegmentAt(position))].offset;
}

}  // namespace velloran
