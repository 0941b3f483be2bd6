#include "peerbox.h"

#include <QFontMetrics>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace velloran {

namespace {

enum TPeerRole { kNameRole = Qt::UserRole, kFingerprintRole, kVerifiedRole };

// The prefix, the name cut to the room left, and the fingerprint; "" when no letter of the
// name fits (unless it is the last try).
QString FitWithPrefix(const QString& prefix, const TPeerLabel& label, const QFontMetrics& metrics, int width,
                      bool last) {
  const QString fingerprint = u'[' + label.Fingerprint + u']';
  if (label.Name.isEmpty()) {
    const QString text = prefix + fingerprint;
    return last || metrics.horizontalAdvance(text) <= width ? text : QString();
  }
  const int room = width - metrics.horizontalAdvance(prefix + u' ' + fingerprint);
  QString name = metrics.elidedText(label.Name, Qt::ElideRight, std::max(room, 0));
  if (name.isEmpty() || name == QStringLiteral("…")) {
    if (!last) return {};
    name = QStringLiteral("…");
  }
  return prefix + name + u' ' + fingerprint;
}

}  // namespace

QString FitPeerLabel(const TPeerLabel& label, const QFontMetrics& metrics, int width) {
  const QString whole = PeerListLabel(label);
  if (metrics.horizontalAdvance(whole) <= width) return whole;
  if (label.Verified) return FitWithPrefix(QString(), label, metrics, width, true);
  const QString fitted = FitWithPrefix(kUnverifiedPrefix, label, metrics, width, false);
  return fitted.isEmpty() ? FitWithPrefix(kShortUnverifiedPrefix, label, metrics, width, true) : fitted;
}

void TPeerBox::SetPeers(const QList<TPeerLabel>& peers) {
  clear();
  for (const TPeerLabel& peer : peers) {
    addItem(PeerListLabel(peer));
    const int row = count() - 1;
    setItemData(row, peer.Name, kNameRole);
    setItemData(row, peer.Fingerprint, kFingerprintRole);
    setItemData(row, peer.Verified, kVerifiedRole);
  }
  setCurrentIndex(-1);
}

QString TPeerBox::ShownText() const {
  const int row = currentIndex();
  if (row < 0 || !itemData(row, kFingerprintRole).isValid()) return currentText();
  const TPeerLabel label{itemData(row, kNameRole).toString(), itemData(row, kFingerprintRole).toString(),
                         itemData(row, kVerifiedRole).toBool()};
  return FitPeerLabel(label, fontMetrics(), TextWidth());
}

// The label's room: the style's edit field, less the margins that styles (style sheets
// among them) leave around the text.
int TPeerBox::TextWidth() const {
  constexpr int kMargins = 8;
  QStyleOptionComboBox option;
  initStyleOption(&option);
  return style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this).width() - kMargins;
}

// As QComboBox paints itself, with the label fitted.
void TPeerBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  painter.setPen(palette().color(QPalette::Text));
  QStyleOptionComboBox option;
  initStyleOption(&option);
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  option.currentText = ShownText();
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

}  // namespace velloran
