#pragma once
// Plain causes for socket and file failures, in place of the "Unknown error" Qt gives
// for some of them.
#include <QAbstractSocket>
#include <QByteArray>
#include <QFileDevice>
#include <QHostAddress>
#include <QString>

namespace velloran::lan {

// How failure texts name a peer: by its user name with its key's fingerprint
// ("Ray [3f2a-9c01-77be-d4e0]") where they are known, by its address only otherwise.
QString PeerText(const QString& userName, const QByteArray& publicKey, const QHostAddress& address);
// What went wrong with the connection to peer (as PeerText names it).
QString SocketFailureText(QAbstractSocket::SocketError error, const QString& peer);
// What went wrong with file; Qt's own text when it says something.
QString FileFailureText(const QFileDevice& file);

}  // namespace velloran::lan
