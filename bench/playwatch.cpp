/*
 * Records one playback from the host loop: Picture logs each shown picture's time and its gap to
 * the audio clock, Pump samples Position into TPositionTrack, and Finished marks the end report.
 * Pump turns true only after the end report and kStillAtEnd without motion.
 */
#include "playwatch.h"

#include <algorithm>

#include "averror.h"
#include "floor.h"

namespace velloran::bench {

void TPositionTrack::Sample(double position, TWatchClock::time_point at) {
  // The NaN check skips the first sample; only a step back larger than any earlier one is kept,
  // e.g. 10.0 then 9.2 records 0.8.
  if (!std::isnan(FLast) && FLast - position > FMaxStepBack) {
    FMaxStepBack = FLast - position;
    FStepBackFrom = FLast;
  }
  if (std::isnan(FMovedTo) || std::fabs(position - FMovedTo) > kJitter) {
    FMovedTo = position;
    FLastMove = at;
  }
  FLast = position;
}

void TPlaybackWatch::Picture(TWatchClock::time_point at) {
  const double time = FPlayer.PictureTimeBeingShown();
  if (std::isnan(FFirstPictureTime)) FFirstPictureTime = time;
  if (!std::isnan(time)) FLastPictureTime = time;
  FLastPicture = at;
  FCpuAtLastMove = ProcessCpuSeconds();
  const double error = time - FPlayer.AudioClock();
  if (!std::isnan(error)) FSyncErrorsMs.push_back(std::fabs(error) * 1000.0);
}

void TPlaybackWatch::Finished(TWatchClock::time_point at) {
  if (FFinished) return;
  FFinished = true;
  FFinishedAt = at;
}

bool TPlaybackWatch::Pump(TWatchClock::time_point now) {
  const TWatchClock::time_point moved = FPosition.LastMove();
  FPosition.Sample(FPlayer.Position(), now);
  // Comparing with the move time read before sampling tells whether this sample counted as a move.
  if (FPosition.LastMove() != moved) FCpuAtLastMove = ProcessCpuSeconds();
  // Measured from the later of the two, so a picture or move after the end report restarts the
  // wait.
  return FFinished && now - std::max(LastMove(), FFinishedAt) >= kStillAtEnd;
}

std::string TPlaybackWatch::StillGoing(TWatchClock::time_point now) const {
  if (!FFinished) return "the engine did not report the end";
  if (now - FLastPicture < kStillAtEnd) return "pictures were still shown";
  return FormatText("Position was still moving, at %.3f s", FPosition.Last());
}

TWatchClock::time_point TPlaybackWatch::LastMove() const { return std::max(FLastPicture, FPosition.LastMove()); }

}  // namespace velloran::bench
