/*
 * Keeps a clock as a drift from the time source, so its value advances between updates without any
 * write; each field is guarded by the clock's mutex, and speed or rate changes first rebase the
 * value so it stays continuous.
 */
#include "clock.h"

#include <cmath>
#include <limits>

extern "C" {
#include <libavutil/time.h>
}

namespace velloran {

namespace {
constexpr double kNoSyncThreshold = 10.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

double MonotonicSeconds() { return static_cast<double>(av_gettime_relative()) / 1000000.0; }

double TClock::ValueLocked() const {
  // A queue-tied clock reads NaN once its queue's serial moves past the clock's, or before
  // ResetClock gave it a queue.
  if (!own_serial && (queue_serial == nullptr || queue_serial->load() != serial)) return kNaN;
  if (paused) return pts;
  const double t = FNow();
  // Equals pts + (t - last_updated) * speed * rate: pts 10 set at t = 100, rate 2, read at t = 103
  // gives 16.
  return pts_drift + t - (t - last_updated) * (1.0 - speed * rate);
}

void TClock::RebaseLocked() {
  const double t = FNow();
  // Freezes the value so far, so a new speed or rate applies only from now on.
  const double value = ValueLocked();
  pts = value;
  last_updated = t;
  pts_drift = value - t;
}

double TClock::ClockValue() const {
  std::lock_guard lock(FLock);
  return ValueLocked();
}

void TClock::UpdateClockAt(double Apts, int Aserial, double time) {
  std::lock_guard lock(FLock);
  pts = Apts;
  last_updated = time;
  pts_drift = Apts - time;
  serial = Aserial;
}

void TClock::UpdateClock(double Apts, int Aserial) { UpdateClockAt(Apts, Aserial, FNow()); }

void TClock::ChangeClockSpeed(double Aspeed) {
  std::lock_guard lock(FLock);
  RebaseLocked();
  speed = Aspeed;
}

void TClock::SetRate(double Arate) {
  std::lock_guard lock(FLock);
  if (Arate == rate) return;
  RebaseLocked();
  rate = Arate;
}

void TClock::ResetClock(const std::atomic<int>* Aqueue_serial) {
  {
    std::lock_guard lock(FLock);
    speed = 1.0;
    rate = 1.0;
    paused = false;
    queue_serial = Aqueue_serial;
    own_serial = false;
  }
  // Called after the lock is released because UpdateClock locks again; NaN pts and serial -1 leave
  // the clock unset.
  UpdateClock(kNaN, -1);
}

void TClock::ResetClockOwnSerial() {
  ResetClock(nullptr);
  std::lock_guard lock(FLock);
  own_serial = true;
}

void TClock::FollowClock(const TClock& leader) {
  const double leaderValue = leader.ClockValue();
  if (std::isnan(leaderValue)) return;
  SetRate(leader.Rate());
  const double own = ClockValue();
  // Gaps under 10 s keep the follower's own value.
  if (std::isnan(own) || std::fabs(own - leaderValue) > kNoSyncThreshold) UpdateClock(leaderValue, leader.Serial());
}

void TClock::SetPaused(bool Apaused) {
  std::lock_guard lock(FLock);
  paused = Apaused;
}

bool TClock::Paused() const {
  std::lock_guard lock(FLock);
  return paused;
}

int TClock::Serial() const {
  std::lock_guard lock(FLock);
  return serial;
}

double TClock::Speed() const {
  std::lock_guard lock(FLock);
  return speed;
}

double TClock::Rate() const {
  std::lock_guard lock(FLock);
  return rate;
}

double TClock::Pts() const {
  std::lock_guard lock(FLock);
  return pts;
}

double TClock::LastUpdated() const {
  std::lock_guard lock(FLock);
  return last_updated;
}

}  // namespace velloran
