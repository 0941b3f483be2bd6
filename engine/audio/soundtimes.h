#pragma once
// Stamps decoded sound on the timeline. Within one sequence (from an open or a seek) the
// sound's clock follows the samples: a frame starts where the one before it ended. A container
// time that disagrees is believed only when the frames after it go on from it (a real hole,
// which then plays as silence); times that jump about from frame to frame are noise. The start
// of a sequence is its first frame's time when the next frames confirm it, else the reference
// the sequence was given (where the pictures start, or the seek's landing). With pictures, a
// hole must lie where the pictures go on too. Plain logic in
// seconds: frames go in, and come out stamped once their times are decided.
#include <cmath>
#include <cstddef>
#include <deque>

namespace velloran {

class TSoundTimes {
 public:
  // A container time this far from where the samples put a frame is a jump to check.
  static constexpr double kJump = 0.04;
  // Frames confirm a time when every one with a time follows it within this, over this much
  // sound after it.
  static constexpr double kConfirmTolerance = 0.02;
  static constexpr double kConfirmSpan = 0.2;
  // A hole may end this far beyond the last picture read.
  static constexpr double kPicturesSlack = 1.0;
  // A decision waits for at most this much sound.
  static constexpr double kMaxWait = 0.5;

  // A new sequence; reference: where it starts when its own times are not believable (NaN: none).
  void Restart(double reference);
  // How far the pictures are known to reach (NaN: no pictures): a jump of the sound beyond
  // them is no hole but noise, however well the frames after it agree.
  void SetPicturesReach(double seconds) { FPicturesReach = seconds; }
  // The next frame: its container time (NaN: none) and its length in seconds.
  void Push(double pts, double length);
  // No more frames in this sequence (the decoder drained): every frame is decided.
  void Finish();
  // Stamps of the frames decided, in order; Pop takes the oldest.
  bool Ready() const { return !FDecided.empty(); }
  double Pop();
  size_t Waiting() const { return FPending.size(); }

 private:
  struct TEntry {
    double pts;
    double length;
  };
  void Decide(bool finishing);
  // Whether the frames after the one at i go on from its time over kConfirmSpan; Unknown while
  // too few have come.
  enum class TCheck { Confirmed, Contradicted, Unknown };
  TCheck Check(size_t i) const;
  double WaitingLength() const;
  void Emit(double stamp);

  std::deque<TEntry> FPending;
  std::deque<double> FDecided;
  double FNext = NAN;  // where the next frame starts on the samples' count; NaN at a sequence start
  double FReference = NAN;
  double FPicturesReach = NAN;
};

}  // namespace velloran
