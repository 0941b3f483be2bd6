/*
 * Implements the pairing throttle with three kinds of TEntry counter: one per address, one per
 * announced key, and a shared budget whose failure count is rebuilt from timestamps in a sliding
 * window. Admit takes the largest delay of the entries covering an attempt and, if none, marks the
 * attempt under way in each; Finish removes that mark and records the outcome. Forget runs at the
 * start of Admit and BudgetSpent and inside Finish, so stale entries and old budget times drop
 * out.
 */
#include "pairingthrottle.h"

#include <algorithm>

namespace velloran::lan {

namespace {

// Only the count up to the longest delay and the last failure matter.
constexpr size_t kMaxBudgetFailures = 64;

template <typename Map>
void ForgetEntries(Map& entries, qint64 nowMs, qint64 forgetMs) {
  std::erase_if(entries, [&](const auto& item) {
    const auto& entry = item.second;
    // Entries with attempts under way are kept; idle ones go when they have no failures or none
    // for forgetMs.
    return entry.UnderWay == 0 && (entry.Failures == 0 || nowMs - entry.LastFailureMs > forgetMs);
  });
}

}  // namespace

qint64 TPairingThrottle::DelayAfter(int failures) {
  if (failures < kFreeFailures) return 0;
  // Doubling stops after six steps and at kMaxDelayMs: 3 failures wait 1 s, 4 wait 2 s, 8 wait 32
  // s, 9 or more 60 s.
  const int doublings = std::min(failures - kFreeFailures, 6);
  return std::min<qint64>(qint64(1000) << doublings, kMaxDelayMs);
}

qint64 TPairingThrottle::Delay(const TEntry& entry, qint64 nowMs) {
  // Attempts under way may all fail: past the free ones they run one at a time.
  if (entry.UnderWay > 0 && entry.Failures + entry.UnderWay >= kFreeFailures) {
    // A new attempt waits as if the running one had failed, at least 100 ms: 2 failures plus 1
    // under way gives DelayAfter(3), 1 s.
    return std::max<qint64>(DelayAfter(entry.Failures + 1), 100);
  }
  if (entry.Failures < kFreeFailures) return 0;
  const qint64 readyAt = entry.LastFailureMs + DelayAfter(entry.Failures);
  return nowMs < readyAt ? readyAt - nowMs : 0;
}

void TPairingThrottle::Failed(TEntry& entry, qint64 nowMs) {
  ++entry.Failures;
  entry.LastFailureMs = nowMs;
}

void TPairingThrottle::Forget(qint64 nowMs) {
  ForgetEntries(FAddresses, nowMs, kForgetMs);
  ForgetEntries(FKeys, nowMs, kForgetMs);
  while (!FBudgetFailures.empty() && nowMs - FBudgetFailures.front() >= kBudgetWindowMs) FBudgetFailures.pop_front();
  // The budget's count is the number of failure times still inside kBudgetWindowMs.
  FBudget.Failures = int(FBudgetFailures.size());
}

qint64 TPairingThrottle::Admit(const TPairingAttempt& attempt, qint64 nowMs) {
  Forget(nowMs);
  TEntry& key = FKeys[attempt.Key];
  qint64 delay = Delay(key, nowMs);
  // A pinned key skips the address and budget counts, so failures from other peers never delay it.
  TEntry* address = attempt.Pinned ? nullptr : &FAddresses[attempt.Address];
  if (address) delay = std::max({delay, Delay(*address, nowMs), Delay(FBudget, nowMs)});
  if (delay > 0) return delay;
  ++key.UnderWay;
  if (address) {
    ++address->UnderWay;
    ++FBudget.UnderWay;
  }
  return 0;
}

bool TPairingThrottle::Finish(const TPairingAttempt& attempt, bool ok, qint64 nowMs) {
  const auto release = [](TEntry& entry) { entry.UnderWay = std::max(0, entry.UnderWay - 1); };
  TEntry& key = FKeys[attempt.Key];
  // The address is looked up even for a pinned key, so its failures still count against that
  // address.
  TEntry& address = FAddresses[attempt.Address];
  release(key);
  if (!attempt.Pinned) {
    release(address);
    release(FBudget);
  }
  if (ok) {
    // Success clears only the key's failures; the address and the budget keep theirs.
    key.Failures = 0;
    Forget(nowMs);
    return false;
  }
  Failed(key, nowMs);
  Failed(address, nowMs);
  FBudgetFailures.push_back(nowMs);
  if (FBudgetFailures.size() > kMaxBudgetFailures) FBudgetFailures.pop_front();
  FBudget.LastFailureMs = nowMs;
  // The address's count is never cleared except by Forget, so a count of 1 marks the first failure
  // since it was forgotten.
  const bool newBurst = address.Failures == 1;
  Forget(nowMs);
  return newBurst;
}

bool TPairingThrottle::BudgetSpent(qint64 nowMs) {
  Forget(nowMs);
  return FBudget.Failures >= kFreeFailures;
}

int TPairingThrottle::Failures(const QString& address) const {
  const auto found = FAddresses.find(address);
  return found == FAddresses.end() ? 0 : found->second.Failures;
}

int TPairingThrottle::KeyFailures(const QByteArray& key) const {
  const auto found = FKeys.find(key);
  return found == FKeys.end() ? 0 : found->second.Failures;
}

}  // namespace velloran::lan
