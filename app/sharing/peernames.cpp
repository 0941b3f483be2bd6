/*
 * Turns the service's profile texts into what the user reads. IdentityOf splits the text after its
 * first colon into a name and a trailing number. PeerDisplayNames counts every name across the
 * whole list first and then adds numbers only to names that repeat. The row label and the sender
 * of a received file are built here too.
 */
#include "peernames.h"

#include <QHash>

namespace velloran {

namespace {
struct TPeerIdentity {
  QString Name;
  QString Number;
};

// "Velloran1:Ray 12" gives Ray and 12; "Velloran1:7" gives an empty name and 7; "Velloran1:Ray
// Lee" gives "Ray Lee" with no number, because "Lee" is not a number.
TPeerIdentity IdentityOf(const QString& profileText) {
  const int colon = profileText.indexOf(QLatin1Char(':'));
  const QString identity = (colon >= 0 ? profileText.mid(colon + 1) : profileText).trimmed();
  const int space = identity.lastIndexOf(QLatin1Char(' '));
  const QString last = identity.mid(space + 1);
  bool numeric = false;
  last.toInt(&numeric);
  if (!numeric) return {identity, QString()};
  return {space < 0 ? QString() : identity.left(space).trimmed(), last};
}
}  // namespace

QStringList PeerDisplayNames(const QStringList& profileTexts) {
  QList<TPeerIdentity> identities;
  QHash<QString, int> uses;
  for (const QString& text : profileTexts) {
    identities << IdentityOf(text);
    ++uses[identities.last().Name];
  }
  QStringList names;
  for (const TPeerIdentity& peer : identities) {
    // For "Velloran1:Ray 1", "Velloran1:Ray 2" and "Velloran1:Ann 3" this gives "Ray (1)", "Ray
    // (2)" and "Ann". A repeated name without a number stays bare.
    if (peer.Name.isEmpty())
      names << QStringLiteral("user ") + peer.Number;
    else if (uses.value(peer.Name) > 1 && !peer.Number.isEmpty())
      names << peer.Name + QStringLiteral(" (") + peer.Number + QLatin1Char(')');
    else
      names << peer.Name;
  }
  return names;
}

QString ProfileUserName(const QString& profileText) { return IdentityOf(profileText).Name; }

QString PeerListLabel(const QString& name, const QString& fingerprint, bool verified) {
  const QString label = (name.isEmpty() ? QString() : name + u' ') + u'[' + fingerprint + u']';
  return verified ? label : kUnverifiedPrefix + label;
}

QString PeerListLabel(const TPeerLabel& label) { return PeerListLabel(label.Name, label.Fingerprint, label.Verified); }

// The last hyphen counts, so "FileClip - Ray-Lee" names "Lee". A missing hyphen, or nothing after
// it, gives the fallback.
QString SenderOfDescription(const QString& description) {
  const int hyphen = description.lastIndexOf(QLatin1Char('-'));
  const QString sender = hyphen >= 0 ? description.mid(hyphen + 1).trimmed() : QString();
  return sender.isEmpty() ? QStringLiteral("an unnamed user") : sender;
}

}  // namespace velloran
