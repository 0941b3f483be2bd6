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
  // Received streams up to this size are held in memory until complete; larger ones
  // stream to a part file in the receive folder.
  qint64 InMemoryLimit = qint64(1) * 1024 * 1024;
  // A connection that has not finished pairing after this long is dropped, and so is
  // one paired by then but neither a session nor a transfer.
  int HandshakeTimeoutMs = 5000;
  // Accepted connections not yet a session or a transfer, from one address and in all.
  // When either is full, a new connection displaces the oldest one still pairing, so
  // slow connections cannot keep an honest peer out; with none to displace it is closed.
  int MaxPendingPerAddress = 8;
  int MaxPendingConnections = 64;
  // Paired sessions kept at one time; more are refused.
  int MaxSessions = 16;
  // Profiles kept per paired manager; the rest of a longer list is ignored.
  int MaxProfilesPerManager = 16;
  // Discovery probes answered per source address and second; the rest are dropped.
  int DiscoveryAnswersPerSecond = 4;
  // Discovery probes looked at per source address and second, and in all; the rest are
  // dropped before they are decoded (announcements are looked at only while a discovery
  // runs).
  int ProbesReadPerSourcePerSecond = 16;
  int ProbesReadPerSecond = 256;
  // Discovery datagrams read per second; past that the socket is left unread until the
  // second ends and the system drops what does not fit its buffer.
  int DatagramsReadPerSecond = 2048;
  // Managers one discovery collects at most.
  int MaxDiscoveredManagers = 64;
  // Streams being received or waiting for the user's answer at one time, in all and a
  // quarter of them from one peer; more are refused.
  int MaxIncomingTransfers = 32;
  // How long a sender waits, once every byte went out, for the receiver to save or decline.
  int AnswerTimeoutMs = 10 * 60 * 1000;
  // Size of the pieces read from disk and written to the socket.
  int ChunkBytes = 256 * 1024;
};

}  // namespace velloran
