#pragma once
// Slows password guessing, whichever side started the pairing. Failures count per
// address, per key and in one budget of all failures over the last kBudgetWindowMs.
// After kFreeFailures failures of the address, of the key or of the budget, each further
// attempt they cover waits 1, 2, 4 ... up to 60 s after their last failure, and attempts
// they cover run one at a time. A pinned key is covered by its own count alone, so the
// failures of others never hold it up; any other key by all three. A success clears its
// key's count and nothing else; an hour without failures forgets an address or key.
// Times are milliseconds on any monotonic clock.
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <deque>
#include <map>

namespace velloran::lan {

struct TPairingAttempt {
  QString Address;
  // The long-term key the peer announced (not proven before the attempt ends).
  QByteArray Key;
  // The key is pinned to a peer paired before.
  bool Pinned = false;
};

class TPairingThrottle {
 public:
  static constexpr int kFreeFailures = 3;
  static constexpr qint64 kMaxDelayMs = 60 * 1000;
  static constexpr qint64 kForgetMs = 60 * 60 * 1000;
  static constexpr qint64 kBudgetWindowMs = 10 * 60 * 1000;

  // Milliseconds before the attempt may use the password; 0 admits it now (and counts
  // it as under way until Finish, which takes the same attempt).
  qint64 Admit(const TPairingAttempt& attempt, qint64 nowMs);
  // An admitted attempt ended; true when this failure starts a new burst from the
  // address (the one to tell the user about).
  bool Finish(const TPairingAttempt& attempt, bool ok, qint64 nowMs);
  // kFreeFailures failures or more in the budget's window: devices not paired before wait.
  bool BudgetSpent(qint64 nowMs);
  int Failures(const QString& address) const;
  int KeyFailures(const QByteArray& key) const;

 private:
  struct TEntry {
    int Failures = 0;
    int UnderWay = 0;
    qint64 LastFailureMs = 0;
  };
  void Forget(qint64 nowMs);
  static qint64 DelayAfter(int failures);
  static qint64 Delay(const TEntry& entry, qint64 nowMs);
  static void Failed(TEntry& entry, qint64 nowMs);
  std::map<QString, TEntry> FAddresses;
  std::map<QByteArray, TEntry> FKeys;
  // The budget: Failures is the size of FBudgetFailures, the failure times in the window.
  TEntry FBudget;
  std::deque<qint64> FBudgetFailures;
};

}  // namespace velloran::lan
