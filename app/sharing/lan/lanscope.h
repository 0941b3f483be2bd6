#pragma once
// Where the LAN service may send. In loopback scope every send, connect and listen is
// restricted to 127.0.0.1, and a send to any other address is refused here, whatever
// the caller asked for.
#include <QHostAddress>
#include <QList>

#include "lansettings.h"

namespace velloran {

class TLanScope {
 public:
  // Loopback when the setting asks for it or VELLORAN_LAN_SCOPE=loopback is set.
  static TLanScope FromSettings(const TLanSettings& settings);
  static bool EnvironmentForcesLoopback();

  bool LoopbackOnly() const { return FLoopbackOnly; }
  // The one check every outgoing datagram and connection passes.
  bool MaySendTo(const QHostAddress& address) const;
  // Whether a datagram or connection from this address is listened to.
  bool MayAcceptFrom(const QHostAddress& address) const;
  QHostAddress ListenAddress() const;
  // Discovery targets after the scope is applied; never holds a refused address.
  QList<QHostAddress> DiscoveryTargets(const QList<QHostAddress>& configured) const;

 private:
  explicit TLanScope(bool loopbackOnly) : FLoopbackOnly(loopbackOnly) {}
  bool FLoopbackOnly;
};

// The IPv4 broadcast addresses of the running, broadcast-capable, non-loopback interfaces.
QList<QHostAddress> LanBroadcastAddresses();

}  // namespace velloran
