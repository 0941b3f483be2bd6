#pragma once
// What the user reads about LAN peers: names instead of the service's profile texts.
#include <QString>
#include <QStringList>

namespace velloran {

// The names to show for peers whose profile texts are "Velloran1:<user> <number>" (or
// "Velloran1:<number>" without a user name): the user name alone, with the number in
// brackets only where two peers have the same name, and "user <number>" without a name.
QStringList PeerDisplayNames(const QStringList& profileTexts);

// The user name in a profile text ("Velloran1:<user> <number>"), empty without one.
QString ProfileUserName(const QString& profileText);

// What a peer list row tells: the name shown (empty for a peer seen by its key's
// fingerprint alone), the fingerprint, and whether it is the device paired under that
// name before.
struct TPeerLabel {
  QString Name;
  QString Fingerprint;
  bool Verified = false;
};

// Put before an unverified device's row, and the short form a narrow box shows.
inline const QString kUnverifiedPrefix = QStringLiteral("new device, not verified: ");
inline const QString kShortUnverifiedPrefix = QStringLiteral("not verified: ");

// A peer list row: the name with the whole fingerprint of the peer's key ("Ray
// [3f2a-9c01-77be-d4e0]", the fingerprint alone without a name), after kUnverifiedPrefix
// for a device that is not the one paired under that name, or one that looks the same,
// before.
QString PeerListLabel(const QString& name, const QString& fingerprint, bool verified);
QString PeerListLabel(const TPeerLabel& label);

// The sender named in a received file's description ("File<name> - <sender>"), or
// "an unnamed user".
QString SenderOfDescription(const QString& description);

}  // namespace velloran
