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

// A peer list row: the name with the short fingerprint of the peer's key, and a warning
// for a device that is not the one paired under that name before.
QString PeerListLabel(const QString& name, const QString& fingerprint, bool verified);

// The sender named in a received file's description ("File<name> - <sender>"), or
// "an unnamed user".
QString SenderOfDescription(const QString& description);

}  // namespace velloran
