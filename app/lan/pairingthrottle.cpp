/*
 * Tracks failed and in-flight pairing attempts per address in a map keyed by the address text.
 * Admit gates an attempt and counts it as under way, Finish settles it, and each Admit first
 * sweeps out entries that have nothing under way and no failure within kForgetMs.
 */
#include "pairingthrottle.h"

#include <algorithm>

namespace velloran::lan {

// Worked numbers with kFreeFailures 3: 0 to 2 failures give 0; 3 gives 1000 ms, 4 gives 2000, 5
// gives 4000; the doublings stop at 6 (64000), and the cap trims that to 60000.
qint64 TPairingThrottle::DelayAfter(int failures) {
  if (failures < kFreeFailures) return 0;
  const int doublings = std::min(failures - kFreeFailures, 6);
  return std::min<qint64>(qint64(1000) << doublings, kMaxDelayMs);
}

void TPairingThrottle::Forget(qint64 nowMs) {
  for (auto it = FEntries.begin(); it != FEntries.end();) {
    const bool stale = it->second.UnderWay == 0 && nowMs - it->second.LastFailureMs > kForgetMs;
    it = stale ? FEntries.erase(it) : std::next(it);
  }
}

qint64 TPairingThrottle::Admit(const QString& address, qint64 nowMs) {
  Forget(nowMs);
  TEntry& entry = FEntries[address];
  // Attempts under way may all fail: past the free ones they run one at a time.
  if (entry.UnderWay > 0 && entry.Failures + entry.UnderWay >= kFreeFailures) return std::max<qint64>(DelayAfter(entry.Failures + 1), 100);
  // A fresh entry has no failures, so this wait applies only past the free ones; e.g. 3 failures,
  // the last at t=5000, admit again from t=6000.
  const qint64 readyAt = entry.LastFailureMs + DelayAfter(entry.Failures);
  if (entry.Failures >= kFreeFailures && nowMs < readyAt) return readyAt - nowMs;
  ++entry.UnderWay;
  return 0;
}

bool TPairingThrottle::Finish(const QString& address, bool ok, qint64 nowMs) {
  const auto found = FEntries.find(address);
  // An address with no entry reports any failure as the start of a streak.
  if (found == FEntries.end()) return !ok;
  TEntry& entry = found->second;
  entry.UnderWay = std::max(0, entry.UnderWay - 1);
  if (ok) {
    if (entry.UnderWay == 0) FEntries.erase(found);
    return false;
  }
  entry.LastFailureMs = nowMs;
  // True only when the count goes from 0 to 1; it restarts only once the entry is erased by a
  // success or by Forget.
  return ++entry.Failures == 1;
}

int TPairingThrottle::Failures(const QString& address) const {
  const auto found = FEntries.find(address);
  return found == FEntries.end() ? 0 : found->second.Failures;
}

}  // namespace velloran::lan
