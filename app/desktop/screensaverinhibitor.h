#pragma once
// TScreenSaverInhibitor: keeps the desktop's screensaver off while the window says so, through
// the freedesktop org.freedesktop.ScreenSaver service (Inhibit / UnInhibit with a cookie).
// Without a bus or without the service it does nothing. UI thread only.
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>

#include "qthostloop.h"

class QDBusPendingCallWatcher;

namespace velloran {

class TScreenSaverInhibitor : public QObject {
  Q_OBJECT

 public:
  TScreenSaverInhibitor(const QDBusConnection& bus, const QString& applicationName, QObject* parent = nullptr);
  // Releases a cookie held (waiting briefly for the service, so that it is gone before the
  // program is).
  ~TScreenSaverInhibitor() override;
  TScreenSaverInhibitor(const TScreenSaverInhibitor&) = delete;
  TScreenSaverInhibitor& operator=(const TScreenSaverInhibitor&) = delete;

  // Asks for the inhibit, or gives it back. Only a change of the wish calls the service.
  void SetActive(bool active);
  bool Active() const { return FWanted; }
  // The service granted the inhibit and it is not released yet.
  bool Inhibited() const { return FCookie.has_value(); }

 private:
  void RequestInhibit();
  void InhibitAnswered(QDBusPendingCallWatcher* watcher);
  // Keeps the cookie an Inhibit answer grants; true when the call failed at a wrong path.
  bool TakeAnswer(QDBusPendingCallWatcher& watcher);
  // The UnInhibit call for the cookie held; blocking waits for the service's answer.
  void Release(bool blocking);

  QDBusConnection FBus;
  QString FApplication;
  bool FWanted = false;
  QDBusPendingCallWatcher* FPending = nullptr;  // the Inhibit call not answered yet, a child
  int FPathIndex = 0;                           // the object path tried (the service lives at one of two)
  std::optional<uint32_t> FCookie;
};

// The window's host loop. The engine's periodic keep-awake would keep the screen on for sound
// alone; the window inhibits the screensaver itself while video moves.
class TAppHostLoop : public TQtHostLoop {
 public:
  void KeepAwake() override {}
};

}  // namespace velloran
