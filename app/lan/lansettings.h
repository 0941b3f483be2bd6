#pragma once
// Settings of the LAN service. The defaults suit a LAN; tests shorten the times and
// move the discovery ports away from a running program.
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QtGlobal>

namespace velloran {

struct TLanSettings {
  // Answer given for this manager's password and expected from peers.
  QString Password = QStringLiteral("7717");
  // Discovery datagrams go to this port range; each instance binds the first free port.
  quint16 DiscoveryPort = 47717;
  int DiscoveryPortCount = 8;
  // Where discovery probes go; empty means the IPv4 broadcast addresses of the LAN
  // interfaces. Ignored (reduced to 127.0.0.1) in loopback scope.
  QList<QHostAddress> DiscoveryTargets;
  // Restricts everything to 127.0.0.1. VELLORAN_LAN_SCOPE=loopback forces it on;
  // nothing can turn it off while that is set.
  bool LoopbackOnly = false;
  // How long a discovery waits for answers.
  int DiscoveryTimeMs = 1500;
  // A connection that moves no byte for this long is dropped.
  int StallTimeoutMs = 15000;
  // Largest stream accepted or sent.
  qint64 MaxStreamBytes = qint64(8) * 1024 * 1024 * 1024;
  // Largest resource description accepted or sent (UTF-8 bytes).
  int MaxDescriptionBytes = 8 * 1024;
  // Received streams up to this size are handed over in memory, larger ones as a file.
  qint64 InMemoryLimit = qint64(16) * 1024 * 1024;
  // Accepted connections still pairing at one time; more are closed at once.
  int MaxPendingConnections = 32;
  // Size of the pieces read from disk and written to the socket.
  int ChunkBytes = 256 * 1024;
};

}  // namespace velloran
