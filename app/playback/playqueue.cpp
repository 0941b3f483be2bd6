#include "playqueue.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace velloran {

namespace {
// An entry counts as played through from 99.5 % of its length.
constexpr double kQueueEndShare = 0.005;
// Less movement than this between two queue ticks (2 s apart) means the position stands still.
constexpr double kStillSeconds = 0.5;
}  // namespace

int TPlayQueue::Set(const QStringList& files) {
  const int count = static_cast<int>(std::min<qsizetype>(files.size(), kCapacity));
  for (int i = 0; i < count; ++i) MEDIA_ARR[static_cast<size_t>(i)] = files[i];
  MPLAY_CTN = 0;
  MEDIA_CTN = std::max(count - 1, 0);
  return count;
}

QString TPlayQueue::Entry(int index) const {
  if (index < 0 || index >= kCapacity) return {};
  return MEDIA_ARR[static_cast<size_t>(index)];
}

QString TPlayQueue::Advance() {
  if (!HasNext()) return {};
  ++MPLAY_CTN;
  return Entry(MPLAY_CTN);
}

QString TPlayQueue::GoBack() {
  if (!HasPrevious()) return {};
  --MPLAY_CTN;
  return Entry(MPLAY_CTN);
}

QString TPlayQueue::StatusText() const {
  if (!Active()) return {};
  return QStringLiteral("entry %1 of %2").arg(MPLAY_CTN + 1).arg(MEDIA_CTN + 1);
}

void TPlayQueue::EntryStarted() {
  FSourceEnded = false;
  FLastPosition = -1;
}

bool TPlayQueue::EntryEnded(const TEntryProgress& progress) {
  const double lastPosition = std::exchange(FLastPosition, progress.Position);
  // A source without a known length reaches its end only when the player reports one.
  if (progress.Duration <= 0 && !FSourceEnded) return false;
  const bool reachedEnd = progress.Position >= progress.Duration - kQueueEndShare * progress.Duration;
  const bool stoodStill =
      FSourceEnded && !progress.Paused && std::abs(progress.Position - lastPosition) < kStillSeconds;
  return reachedEnd || stoodStill;
}

}  // namespace velloran
