#pragma once
// What a user sees of one playback, watched from the host loop: the time of each picture handed
// to the views and how far the sound is from it, Position read on every pump with its largest
// step back, and when playback ended.
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "player.h"

namespace velloran::bench {

using TWatchClock = std::chrono::steady_clock;

// Position as it is read during continuous play: where it stands, its largest step back and
// when it last moved. Moving means leaving the place it last moved to by more than kJitter: a
// clock at rest wavers by a few ms.
class TPositionTrack {
 public:
  static constexpr double kJitter = 0.05;

  void Sample(double position, TWatchClock::time_point at);
  double Last() const { return FLast; }  // NaN before the first sample
  double MaxStepBack() const { return FMaxStepBack; }
  double StepBackFrom() const { return FStepBackFrom; }
  TWatchClock::time_point LastMove() const { return FLastMove; }

 private:
  double FLast = NAN;
  double FMaxStepBack = 0;
  double FStepBackFrom = NAN;
  double FMovedTo = NAN;
  TWatchClock::time_point FLastMove;
};

class TPlaybackWatch {
 public:
  // Playback has ended once the engine reported the end and neither the pictures nor Position
  // have moved for this long.
  static constexpr std::chrono::milliseconds kStillAtEnd{1000};

  explicit TPlaybackWatch(const TAVPlayer& player) : FPlayer(player) {}

  // From the view's ShowFrame: a picture is being handed to the views.
  void Picture(TWatchClock::time_point at);
  // The engine reported the end (OnPlaybackFinished).
  void Finished(TWatchClock::time_point at);
  // One pump of the host loop: samples Position (the bench makes no seek in this playback, so
  // every step back counts). True once playback has ended.
  bool Pump(TWatchClock::time_point now);

  bool IsFinished() const { return FFinished; }
  // What still went on when playback had not ended by `now`.
  std::string StillGoing(TWatchClock::time_point now) const;
  // The last moment a picture was handed over or Position moved, and the process CPU seconds then.
  TWatchClock::time_point LastMove() const;
  double CpuAtLastMove() const { return FCpuAtLastMove; }
  // The first and last shown pictures' times, in the streams' own time; NaN before the first.
  double FirstPictureTime() const { return FFirstPictureTime; }
  double LastPictureTime() const { return FLastPictureTime; }
  // |picture time - audio clock| as each picture is handed over, in ms (none while that clock
  // is not valid).
  const std::vector<double>& SyncErrorsMs() const { return FSyncErrorsMs; }
  const TPositionTrack& Position() const { return FPosition; }

 private:
  const TAVPlayer& FPlayer;
  bool FFinished = false;
  TWatchClock::time_point FFinishedAt, FLastPicture;
  double FCpuAtLastMove = 0;
  double FFirstPictureTime = NAN, FLastPictureTime = NAN;
  std::vector<double> FSyncErrorsMs;
  TPositionTrack FPosition;
};

}  // namespace velloran::bench
