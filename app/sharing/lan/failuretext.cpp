/*
 * Turns peer identities and Qt socket and file error codes into short readable sentences for
 * failure messages. File failures use Qt's own errorString, unless it is empty or only says
 * "Unknown error"; then a fixed phrase per error code is used.
 */
#include "failuretext.h"

#include "localkey.h"

namespace velloran::lan {

namespace {

// The comparison ignores case, so "unknown error" also counts as saying nothing.
bool SaysNothing(const QString& text) {
  return text.isEmpty() || text.compare(QLatin1String("Unknown error"), Qt::CaseInsensitive) == 0;
}

}  // namespace

QString PeerText(const QString& userName, const QByteArray& publicKey, const QHostAddress& address) {
  // With a key, the fingerprint is what identifies the peer, so a missing name gets a placeholder.
  // Without a key, the name alone is used, or else the address.
  if (!publicKey.isEmpty()) {
    const QString name = userName.isEmpty() ? QStringLiteral("the unnamed device") : userName;
    return name + QStringLiteral(" [") + Fingerprint(publicKey) + u']';
  }
  if (!userName.isEmpty()) return userName;
  return QStringLiteral("the device at %1").arg(address.toString());
}

QString SocketFailureText(QAbstractSocket::SocketError error, const QString& peer) {
  switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return QStringLiteral("%1 refused the connection").arg(peer);
    case QAbstractSocket::SocketTimeoutError: return QStringLiteral("%1 did not answer in time").arg(peer);
    // Both an unresolvable host and a general network failure are reported as unreachable.
    case QAbstractSocket::HostNotFoundError:
    case QAbstractSocket::NetworkError: return QStringLiteral("%1 cannot be reached on the network").arg(peer);
    case QAbstractSocket::SocketAccessError:
      return QStringLiteral("the system did not allow the connection to %1").arg(peer);
    case QAbstractSocket::SocketResourceError:
      return QStringLiteral("the system has no room for another connection to %1").arg(peer);
    default: return QStringLiteral("the connection to %1 was lost").arg(peer);
  }
}

QString FileFailureText(const QFileDevice& file) {
  if (!SaysNothing(file.errorString())) return file.errorString();
  switch (file.error()) {
    case QFileDevice::PermissionsError: return QStringLiteral("permission denied");
    case QFileDevice::OpenError: return QStringLiteral("the file cannot be opened");
    case QFileDevice::ReadError: return QStringLiteral("the file cannot be read");
    case QFileDevice::WriteError:
    case QFileDevice::ResizeError: return QStringLiteral("the file cannot be written (is the disk full?)");
    case QFileDevice::RemoveError:
    case QFileDevice::RenameError:
    case QFileDevice::CopyError: return QStringLiteral("the file cannot be moved into place");
    default: return QStringLiteral("the file cannot be used");
  }
}

}  // namespace velloran::lan
