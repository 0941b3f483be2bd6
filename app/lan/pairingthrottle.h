#pragma once
// Slows password guessing per address: after kFreeFailures failed pairings from one
// address, each further attempt waits 1, 2, 4 ... up to 60 s after the last failure,
// and attempts from it run one at a time. A success, or an hour without failures,
// forgets the address. Times are milliseconds on any monotonic clock.
#include <QString>
#include <QtGlobal>
#include <map>

namespace velloran::lan {

class TPairingThrottle {
 public:
  static constexpr int kFreeFailures = 3;
  static constexpr qint64 kMaxDelayMs = 60 * 1000;
  static constexpr qint64 kForgetMs = 60 * 60 * 1000;

  // Milliseconds before an attempt from the address may test its password; 0 admits
  // it now (and counts it as under way until Finish).
  qint64 Admit(const QString& address, qint64 nowMs);
  // An admitted attempt ended; true when this failure starts a new burst from the
  // address (the one to tell the user about).
  bool Finish(const QString& address, bool ok, qint64 nowMs);
  int Failures(const QString& address) const;

 private:
  struct TEntry {
    int Failures = 0;
    int UnderWay = 0;
    qint64 LastFailureMs = 0;
  };
  void Forget(qint64 nowMs);
  static qint64 DelayAfter(int failures);
  std::map<QString, TEntry> FEntries;
};

}  // namespace velloran::lan
