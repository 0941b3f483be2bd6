#pragma once
// Decides, before a datagram is decoded, whether it is looked at: at most so many per
// source address and so many in all per second; the rest are dropped unread, so a flood
// costs little more than its reads. The table of sources is bounded too.
#include <QHash>
#include <QHostAddress>
#include <QtGlobal>

namespace velloran::lan {

class TDatagramGate {
 public:
  TDatagramGate(int perSource, int total) : FPerSource(perSource), FTotal(total) {}
  bool Admit(const QHostAddress& source, qint64 nowMs);

 private:
  struct TWindow {
    qint64 StartMs = 0;
    int Count = 0;
  };
  static bool Take(TWindow& window, int limit, qint64 nowMs);
  int FPerSource;
  int FTotal;
  TWindow FAll;
  QHash<QHostAddress, TWindow> FSources;
};

}  // namespace velloran::lan
