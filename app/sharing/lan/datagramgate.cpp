/*
 * Rations datagrams with fixed one-second counting windows. Admit charges the sender's own window
 * first and then the shared one, MayRead charges a separate read budget, and Take opens a fresh
 * window when the old one has expired.
 */
#include "datagramgate.h"

#include <algorithm>

namespace velloran::lan {

namespace {
constexpr qint64 kWindowMs = 1000;
constexpr qsizetype kMaxSources = 1024;
}  // namespace

bool TDatagramGate::Take(TWindow& window, int limit, qint64 nowMs) {
  // A zero count also restarts the window, so the first Take after construction starts at nowMs
  // and not at time 0.
  if (window.Count == 0 || nowMs - window.StartMs >= kWindowMs) window = {nowMs, 0};
  if (window.Count >= limit) return false;
  ++window.Count;
  return true;
}

bool TDatagramGate::MayRead(qint64 nowMs) { return Take(FRead, FReads, nowMs); }

qint64 TDatagramGate::ReadsRenewIn(qint64 nowMs) const {
  return std::max<qint64>(1, FRead.StartMs + kWindowMs - nowMs);
}

bool TDatagramGate::Admit(const QHostAddress& source, qint64 nowMs) {
  if (FAll.Count >= FTotal && nowMs - FAll.StartMs < kWindowMs) return false;
  if (FSources.size() >= kMaxSources) {
    FSources.removeIf([nowMs](const auto& entry) { return nowMs - entry.value().StartMs >= kWindowMs; });
    if (FSources.size() >= kMaxSources && !FSources.contains(source)) return false;
  }
  return Take(FSources[source], FPerSource, nowMs) && Take(FAll, FTotal, nowMs);
}

}  // namespace velloran::lan
