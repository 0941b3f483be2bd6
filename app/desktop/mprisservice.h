#pragma once
// TMprisService: the window as an MPRIS2 media player on a D-Bus connection: the object
// /org/mpris/MediaPlayer2 with the root and player interfaces, under the bus name
// org.mpris.MediaPlayer2.velloran. It reads the window through IMprisTarget; Refresh, called
// on a timer and after every request, announces what changed (PropertiesChanged, Seeked).
// UI thread only.
#include <QDBusConnection>
#include <QDBusContext>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include "coverart.h"
#include "mpristarget.h"

namespace velloran {

class TMprisPlayerAdaptor;

class TMprisService : public QObject, protected QDBusContext {
  Q_OBJECT

 public:
  static const QString kServiceName;
  static const QString kObjectPath;
  static const QString kPlayerInterface;

  // coverFolder: where the cover of the source playing is written for clients to read.
  TMprisService(const QDBusConnection& bus, IMprisTarget& target, const QString& coverFolder,
                QObject* parent = nullptr);
  // Leaves the bus.
  ~TMprisService() override;
  TMprisService(const TMprisService&) = delete;
  TMprisService& operator=(const TMprisService&) = delete;

  // Registers the object and a bus name: kServiceName, or kServiceName with ".instance<pid>"
  // when another player holds it. False when the connection or the object path is unusable.
  bool Register();
  // The bus name held; empty when not registered.
  const QString& ServiceName() const { return FServiceName; }

  IMprisTarget& Target() { return FTarget; }
  TMprisStatus Status() const { return FTarget.MprisStatus(); }
  // The track open now as MPRIS names it (a new id per source), or the "no track" path.
  QString CurrentTrackId();
  // The metadata of the track open now.
  QVariantMap CurrentMetadata();

  // Reads the window and announces what changed since the last refresh.
  void Refresh();
  // A seek made through MPRIS: Seeked with the new position now.
  void AnnounceSeek();
  // Answers the D-Bus call being served (by either adaptor) with an error.
  void FailCall(QDBusError::ErrorType type, const QString& text) const;

 private:
  // Follows the source: a new one is a new track with its own metadata.
  void FollowTrack(const TMprisStatus& status);
  QString TrackId() const;
  QVariantMap BuildMetadata(const TMprisStatus& status) const;
  // The player properties whose changes are announced, as they are now.
  QVariantMap AnnouncedProperties(const TMprisStatus& status) const;
  void SendPropertiesChanged(const QVariantMap& changed);
  // Seeked when the position moved otherwise than playing moves it.
  void DetectJump(const TMprisStatus& status);
  void SendSeeked(double position);

  QDBusConnection FBus;
  IMprisTarget& FTarget;
  TMprisPlayerAdaptor* FPlayer;  // a child
  TCoverArtCache FCovers;
  QString FServiceName;
  bool FObjectRegistered = false;
  // The track.
  QString FTrackSource;
  int FTrackNumber = 0;
  QString FArtUrl;
  // What was announced last.
  QVariantMap FAnnounced;
  int FRefreshedTrack = 0;  // FTrackNumber at the last refresh
  double FLastPosition = 0;
  bool FLastPlaying = false;
  double FLastRate = 1;
  QElapsedTimer FSinceLastPosition;
};

}  // namespace velloran
