#pragma once
// Decides, before a datagram is decoded, whether it is looked at: at most so many per
// source address and so many in all per second; the rest are dropped undecoded. Past a
// budget of reads a second, the socket is left unread until the second ends, so that
// the system drops a flood at no cost to the reader. The table of sources is bounded too.
#include <QHash>
#include <QHostAddress>
#include <QtGlobal>

namespace velloran::lan {

class TDatagramGate {
 public:
  TDatagramGate(int perSource, int total, int reads) : FPerSource(perSource), FTotal(total), FReads(reads) {}
  // Counts a read; false once this second's reads are spent.
  bool MayRead(qint64 nowMs);
  // Milliseconds until the reads of the current second are renewed.
  qint64 ReadsRenewIn(qint64 nowMs) const;
  bool Admit(const QHostAddress& source, qint64 nowMs);

 private:
  struct TWindow {
    qint64 StartMs = 0;
    int Count = 0;
  };
  static bool Take(TWindow& window, int limit, qint64 nowMs);
  int FPerSource;
  int FTotal;
  int FReads;
  TWindow FAll;
  TWindow FRead;
  QHash<QHostAddress, TWindow> FSources;
};

}  // namespace velloran::lan
