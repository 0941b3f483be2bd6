/*
 * Applies the loopback or LAN scope to addresses. In loopback scope, sending, accepting and
 * listening are limited to 127.0.0.1. Otherwise, sends may go to IPv4 unicast or broadcast
 * addresses, and any non-null source is accepted.
 */
#include "lanscope.h"

#include <QNetworkInterface>

namespace velloran {

namespace {

bool IsIPv4Loopback127001(const QHostAddress& address) {
  bool isIPv4 = false;
  const quint32 ipv4 = address.toIPv4Address(&isIPv4);
  return isIPv4 && ipv4 == 0x7F000001u;
}

}  // namespace

bool TLanScope::EnvironmentForcesLoopback() {
  // Surrounding spaces and letter case are ignored, so " Loopback " also counts.
  return qEnvironmentVariable("VELLORAN_LAN_SCOPE")
             .trimmed()
             .compare(QStringLiteral("loopback"), Qt::CaseInsensitive) == 0;
}

TLanScope TLanScope::FromSettings(const TLanSettings& settings) {
  // Because of the OR, the setting can narrow the scope but cannot widen it while the variable is
  // set.
  return TLanScope(settings.LoopbackOnly || EnvironmentForcesLoopback());
}

bool TLanScope::MaySendTo(const QHostAddress& address) const {
  if (IsIPv4Loopback127001(address)) return true;
  if (FLoopbackOnly) return false;
  bool isIPv4 = false;
  address.toIPv4Address(&isIPv4);
  // Refuses IPv6 and multicast addresses; IPv4 broadcast addresses pass.
  return isIPv4 && !address.isMulticast() && !address.isNull();
}

bool TLanScope::MayAcceptFrom(const QHostAddress& address) const {
  if (FLoopbackOnly) return IsIPv4Loopback127001(address);
  return !address.isNull();
}

QHostAddress TLanScope::ListenAddress() const {
  return FLoopbackOnly ? QHostAddress(QHostAddress::LocalHost) : QHostAddress(QHostAddress::AnyIPv4);
}

QList<QHostAddress> TLanScope::DiscoveryTargets(const QList<QHostAddress>& configured) const {
  if (FLoopbackOnly) return {QHostAddress(QHostAddress::LocalHost)};
  // Configured targets replace the broadcast list. Either list is filtered through MaySendTo and
  // deduplicated.
  const QList<QHostAddress> wanted = configured.isEmpty() ? LanBroadcastAddresses() : configured;
  QList<QHostAddress> targets;
  for (const QHostAddress& address : wanted) {
    if (MaySendTo(address) && !targets.contains(address)) targets.append(address);
  }
  return targets;
}

QList<QHostAddress> LanBroadcastAddresses() {
  QList<QHostAddress> result;
  const auto interfaces = QNetworkInterface::allInterfaces();
  for (const QNetworkInterface& interface : interfaces) {
    const auto flags = interface.flags();
    if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning) ||
        !flags.testFlag(QNetworkInterface::CanBroadcast) || flags.testFlag(QNetworkInterface::IsLoopBack)) {
      continue;
    }
    for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
      if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol && !entry.broadcast().isNull() &&
          !result.contains(entry.broadcast())) {
        result.append(entry.broadcast());
      }
    }
  }
  return result;
}

}  // namespace velloran
