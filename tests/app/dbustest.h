#pragma once
// D-Bus for the desktop tests: a private bus daemon, a fake screensaver service that records
// its calls, a recorder of signals and calls that pump the event loop while they wait.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QThread>
#include <QVariantList>
#include <QVector>
#include <cstdint>
#include <memory>
#include <mutex>

namespace velloran::testing {

// A session bus of our own: "dbus-daemon --session --nofork --print-address", stopped at
// destruction.
class TPrivateBus {
 public:
  TPrivateBus();
  ~TPrivateBus();
  TPrivateBus(const TPrivateBus&) = delete;
  TPrivateBus& operator=(const TPrivateBus&) = delete;

  // Empty when the daemon did not start.
  const QString& Address() const { return FAddress; }
  // A named connection to the bus; Disconnect closes it.
  QDBusConnection Connect(const QString& name) const;
  static void Disconnect(const QString& name) { QDBusConnection::disconnectFromBus(name); }

 private:
  QProcess FDaemon;
  QString FAddress;
};

// org.freedesktop.ScreenSaver at one object path, served on a thread of its own so that a
// blocking call from the UI thread is answered. Counts cookies from 1.
class TFakeScreenSaver : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

 public:
  struct TInhibit {
    QString Application;
    uint32_t Cookie;
  };

  // Registers the service on bus at path; check Registered().
  TFakeScreenSaver(const QDBusConnection& bus, const QString& path);
  ~TFakeScreenSaver() override;
  bool Registered() const { return FRegistered; }

  QVector<TInhibit> Inhibits() const;
  QVector<uint32_t> UnInhibits() const;

 public slots:
  uint Inhibit(const QString& application, const QString& reason);
  void UnInhibit(uint cookie);

 private:
  QDBusConnection FBus;
  QString FPath;
  bool FRegistered = false;
  std::unique_ptr<QThread> FThread;
  mutable std::mutex FLock;  // guards the records, written on FThread
  QVector<TInhibit> FInhibits;
  QVector<uint32_t> FUnInhibits;
  uint32_t FNextCookie = 1;
};

// Keeps every signal message it is connected to.
class TSignalRecorder : public QObject {
  Q_OBJECT

 public:
  QVector<QDBusMessage> Messages;

 public slots:
  void Record(const QDBusMessage& message) { Messages.push_back(message); }
};

// Calls a method and pumps the event loop until the answer (or 5 s) and returns it.
QDBusMessage CallAndWait(const QDBusConnection& bus, const QString& service, const QString& path,
                         const QString& interface, const QString& method, const QVariantList& arguments = {});

}  // namespace velloran::testing
