/*
 * Wraps QDBusConnection::sessionBus with a warning; the once_flag is static, so later failed
 * lookups print nothing.
 */
#include "desktopbus.h"

#include <cstdio>
#include <mutex>

namespace velloran {

QDBusConnection DesktopSessionBus() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    static std::once_flag reported;
    std::call_once(reported, [] {
      std::fputs("velloran: no D-Bus session bus; media keys and screensaver inhibit are off\n", stderr);
    });
  }
  return bus;
}

}  // namespace velloran
