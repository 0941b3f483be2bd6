#pragma once
// Plain causes for socket and file failures, in place of the "Unknown error" Qt gives
// for some of them.
#include <QAbstractSocket>
#include <QFileDevice>
#include <QString>

namespace velloran::lan {

// What went wrong with the connection to peer (an address or a name).
QString SocketFailureText(QAbstractSocket::SocketError error, const QString& peer);
// What went wrong with file; Qt's own text when it says something.
QString FileFailureText(const QFileDevice& file);

}  // namespace velloran::lan
