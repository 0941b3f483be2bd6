/*
 * Holds sound frames in FPending until their stamps are decided, then moves the stamps in order to
 * FDecided. Push and Finish both run Decide, and Pop reads FDecided. FNext chains each stamp to
 * the end of the frame before it.
 */
#include "soundtimes.h"

namespace velloran {

void TSoundTimes::Restart(double reference) {
  FPending.clear();
  FDecided.clear();
  FNext = NAN;
  FReference = reference;
}

void TSoundTimes::Push(double pts, double length) {
  FPending.push_back({pts, length});
  Decide(false);
}

void TSoundTimes::Finish() { Decide(true); }

double TSoundTimes::Pop() {
  const double stamp = FDecided.front();
  FDecided.pop_front();
  return stamp;
}

TSoundTimes::TCheck TSoundTimes::Check(size_t i) const {
  const TEntry& first = FPending[i];
  // A frame with no time can never be confirmed.
  if (std::isnan(first.pts)) return TCheck::Contradicted;
  double expected = first.pts + first.length;
  // Untimed frames are skipped, but their lengths still advance the expected start. For example, a
  // frame at 0 with 0.1 s frames after it at 0.1 and 0.2 is confirmed at the third frame.
  for (size_t j = i + 1; j < FPending.size(); ++j) {
    const TEntry& later = FPending[j];
    if (!std::isnan(later.pts)) {
      if (std::fabs(later.pts - expected) > kConfirmTolerance) return TCheck::Contradicted;
      if (expected - first.pts >= kConfirmSpan) return TCheck::Confirmed;
    }
    expected += later.length;
  }
  return TCheck::Unknown;
}

double TSoundTimes::WaitingLength() const {
  double length = 0;
  for (const TEntry& e : FPending) length += e.length;
  return length;
}

void TSoundTimes::Emit(double stamp) {
  const TEntry head = FPending.front();
  FPending.pop_front();
  FDecided.push_back(stamp);
  // A NaN stamp leaves the next frame in the sequence-start state.
  FNext = std::isnan(stamp) ? NAN : stamp + head.length;
}

void TSoundTimes::Decide(bool finishing) {
  while (!FPending.empty()) {
    const TEntry head = FPending.front();
    // Decisions are forced when draining or when more than 0.5 s of sound is waiting.
    const bool mustDecide = finishing || WaitingLength() > kMaxWait;
    if (std::isnan(FNext)) {
      // The sequence's start: its first time, when the frames after it go on from it.
      if (std::isnan(head.pts)) {
        Emit(FReference);
        continue;
      }
      const TCheck check = Check(0);
      if (check == TCheck::Contradicted) {
        Emit(std::isnan(FReference) ? head.pts : FReference);
        continue;
      }
      // Waiting returns here, so later Push calls can resume the decision.
      if (check == TCheck::Unknown && !mustDecide) return;
      Emit(head.pts);
      continue;
    }
    const double jump = head.pts - FNext;
    // A backward time, or a forward jump of up to 40 ms, follows the samples. With FNext at 5.0
    // and a pts of 5.03, the frame is stamped 5.0.
    if (std::isnan(jump) || jump <= kJump) {
      Emit(FNext);  // the samples decide; a time before them is never believed
      continue;
    }
    const TCheck check = Check(0);
    if (check == TCheck::Unknown && !mustDecide) return;
    const bool picturesGoOn = std::isnan(FPicturesReach) || head.pts <= FPicturesReach + kPicturesSlack;
    // A forced Unknown, or a hole more than 1 s past the pictures, also keeps the samples' count.
    Emit(check == TCheck::Confirmed && picturesGoOn ? head.pts : FNext);
  }
}

}  // namespace velloran
