#pragma once
// The session bus the desktop features (screensaver inhibit, MPRIS) use.
#include <QDBusConnection>

namespace velloran {

// The session bus, connected or not. When there is none, says once per process on stderr that
// the desktop features are off.
QDBusConnection DesktopSessionBus();

}  // namespace velloran
