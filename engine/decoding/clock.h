#pragma once
// Playback clocks: a value in media seconds that advances with a monotonic time source at a
// given speed (the fine tuning of the external clock) times a rate (the playback speed).
#include <atomic>
#include <functional>
#include <mutex>

namespace velloran {

// Seconds of a monotonic time source; replaceable so that tests can drive clocks.
using TTimeSource = std::function<double()>;
// av_gettime_relative in seconds.
double MonotonicSeconds();

class TClock {
 public:
  explicit TClock(TTimeSource now = MonotonicSeconds) : FNow(std::move(now)) {}

  // NaN when the clock's serial is not its queue's current serial.
  double ClockValue() const;
  void UpdateClockAt(double pts, int serial, double time);
  void UpdateClock(double pts, int serial);
  void ChangeClockSpeed(double speed);
  // Media seconds per second of playback (2 at double speed); the value so far is kept.
  void SetRate(double rate);
  void ResetClock(const std::atomic<int>* queue_serial);
  // Reset for a clock that is its own reference (always valid once set).
  void ResetClockOwnSerial();
  // Takes the leader's rate, and its value when unset or more than 10 s apart.
  void FollowClock(const TClock& leader);
  void SetPaused(bool paused);

  bool Paused() const;
  int Serial() const;
  double Speed() const;
  double Rate() const;
  double Pts() const;
  double LastUpdated() const;

 private:
  double ValueLocked() const;  // caller holds FLock
  void RebaseLocked();         // caller holds FLock: pts := the value now

  TTimeSource FNow;
  mutable std::mutex FLock;  // guards every field below: written by one thread, read by others
  double pts = 0;
  double pts_drift = 0;
  double last_updated = 0;
  double speed = 1.0;
  double rate = 1.0;
  int serial = -1;
  bool paused = false;
  const std::atomic<int>* queue_serial = nullptr;
  bool own_serial = false;  // the clock's serial is its own queue serial
};

}  // namespace velloran
