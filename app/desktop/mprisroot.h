/*
 * Declares the adaptor for the root MPRIS object and the scheme list it shares with the Player
 * adaptor's OpenUri. Its constant properties say the player can quit and raise and keeps no track
 * list, and they give its identity and desktop entry name.
 */
#pragma once
// The MPRIS root interface org.mpris.MediaPlayer2: who the player is, Raise and Quit.
#include <QDBusAbstractAdaptor>
#include <QStringList>

namespace velloran {

class TMprisService;

class TMprisRootAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
  Q_PROPERTY(bool CanQuit READ CanQuit)
  Q_PROPERTY(bool CanRaise READ CanRaise)
  Q_PROPERTY(bool HasTrackList READ HasTrackList)
  Q_PROPERTY(QString Identity READ Identity)
  Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
  Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
  Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)

 public:
  explicit TMprisRootAdaptor(TMprisService& service);

  bool CanQuit() const { return true; }
  bool CanRaise() const { return true; }
  // Tells clients that this object offers no TrackList interface.
  bool HasTrackList() const { return false; }
  QString Identity() const { return QStringLiteral("Velloran"); }
  QString DesktopEntry() const { return QStringLiteral("velloran"); }
  QStringList SupportedUriSchemes() const;
  QStringList SupportedMimeTypes() const;

 public slots:
  void Raise();
  void Quit();

 private:
  // The adaptor is a QObject child of the service, so the referenced service outlives every call.
  TMprisService& FService;
};

// The address schemes OpenUri accepts (lower case).
const QStringList& MprisUriSchemes();

}  // namespace velloran
