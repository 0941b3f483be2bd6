#pragma once
// The peer list's box. Its rows are PeerListLabel texts; closed, it shows the selected
// peer's whole key fingerprint and, for an unverified device, the warning, and cuts the
// name to make room for them.
#include <QComboBox>
#include <QList>

#include "peernames.h"

class QFontMetrics;

namespace velloran {

// label in at most width pixels of metrics: the name cut first, then the warning shortened
// to kShortUnverifiedPrefix; the fingerprint stays whole.
QString FitPeerLabel(const TPeerLabel& label, const QFontMetrics& metrics, int width);

class TPeerBox : public QComboBox {
 public:
  using QComboBox::QComboBox;
  // Lists the peers (rows as PeerListLabel), none selected.
  void SetPeers(const QList<TPeerLabel>& peers);
  // What the closed box shows now, and the room it has for it in pixels.
  QString ShownText() const;
  int TextWidth() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace velloran
