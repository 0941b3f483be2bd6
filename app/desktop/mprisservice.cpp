/*
 * Publishes the window as an MPRIS player on D-Bus: it registers one object carrying the root and
 * Player adaptors under a well-known name, and sends PropertiesChanged and Seeked signals. Refresh
 * runs on the window's desktop timer and after every adaptor call. It reads a fresh status, gives
 * a new track number and cover URL when the source changes, compares the properties with those
 * last announced, and signals only the differences. Seeks made in the window itself are told apart
 * from normal playing by comparing the new position with how far the last one could have moved.
 */
#include "mprisservice.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QStringList>
#include <QUrl>
#include <cmath>
#include <utility>

#include "mprisplayer.h"
#include "mprisroot.h"

namespace velloran {

namespace {

constexpr double kMicroseconds = 1e6;
// Position changes within this much of what playing explains are no seek (seconds).
constexpr double kJumpTolerance = 1.0;
const QString kNoTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");

// A local path as a file:// URL; an address as it was given.
QString SourceUrl(const QString& source) {
  const QUrl url(source);
  if (url.isValid() && !url.isRelative() && url.scheme().size() > 1) return source;
  return QUrl::fromLocalFile(source).toString();
}

}  // namespace

const QString TMprisService::kServiceName = QStringLiteral("org.mpris.MediaPlayer2.velloran");
const QString TMprisService::kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString TMprisService::kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

TMprisService::TMprisService(const QDBusConnection& bus, IMprisTarget& target, const QString& coverFolder,
                             QObject* parent)
    : QObject(parent), FBus(bus), FTarget(target), FPlayer(new TMprisPlayerAdaptor(*this)), FCovers(coverFolder) {
  // Both adaptors are children of the service, and registerObject with ExportAdaptors exports them
  // together.
  new TMprisRootAdaptor(*this);
}

TMprisService::~TMprisService() {
  // Only what Register actually obtained is released.
  if (!FServiceName.isEmpty()) FBus.unregisterService(FServiceName);
  if (FObjectRegistered) FBus.unregisterObject(kObjectPath);
}

bool TMprisService::Register() {
  if (!FBus.isConnected()) return false;
  FObjectRegistered = FBus.registerObject(kObjectPath, this, QDBusConnection::ExportAdaptors);
  if (!FObjectRegistered) return false;
  // The plain name is tried first; when another copy already holds it, a per-process name made
  // from the PID is taken, e.g. "org.mpris.MediaPlayer2.velloran.instance4242".
  for (const QString& name : {kServiceName, kServiceName + QStringLiteral(".instance") +
                                                QString::number(QCoreApplication::applicationPid())}) {
    if (FBus.registerService(name)) {
      FServiceName = name;
      break;
    }
  }
  // One Refresh fills FAnnounced and the track state before any client reads the properties.
  Refresh();
  // Registration counts as failed without a bus name, even though the object stays registered
  // until the destructor.
  return !FServiceName.isEmpty();
}

QString TMprisService::TrackId() const {
  if (FTrackSource.isEmpty()) return kNoTrack;
  // The number grows with each change to a new source, so the id changes whenever the source does.
  return QStringLiteral("/org/velloran/track/") + QString::number(FTrackNumber);
}

QString TMprisService::CurrentTrackId() {
  FollowTrack(Status());
  return TrackId();
}

QVariantMap TMprisService::CurrentMetadata() {
  const TMprisStatus status = Status();
  FollowTrack(status);
  return BuildMetadata(status);
}

void TMprisService::Refresh() {
  const TMprisStatus status = FTarget.MprisStatus();
  FollowTrack(status);
  // exchange stores the current track number and yields the number seen at the last Refresh; when
  // they differ, the position change comes from the new track, so DetectJump is skipped.
  const bool newTrack = std::exchange(FRefreshedTrack, FTrackNumber) != FTrackNumber;
  const QVariantMap now = AnnouncedProperties(status);
  QVariantMap changed;
  for (auto it = now.cbegin(); it != now.cend(); ++it)
    if (FAnnounced.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
  FAnnounced = now;
  if (!changed.isEmpty()) SendPropertiesChanged(changed);
  if (!newTrack && status.HasSource()) DetectJump(status);
  // The baseline for the next jump check is updated on every Refresh, even when no signal was
  // sent.
  FLastPosition = status.Position;
  FLastPlaying = status.Playback == TMprisPlayback::Playing;
  FLastRate = status.Rate;
  FSinceLastPosition.start();
}

void TMprisService::AnnounceSeek() {
  const TMprisStatus status = FTarget.MprisStatus();
  // Resets the jump baseline so the next Refresh does not report this seek a second time.
  FLastPosition = status.Position;
  FSinceLastPosition.start();
  SendSeeked(status.Position);
}

void TMprisService::FailCall(QDBusError::ErrorType type, const QString& text) const {
  // The call context is the registered object's, for its adaptors' calls too.
  if (calledFromDBus()) sendErrorReply(type, text);
}

void TMprisService::FollowTrack(const TMprisStatus& status) {
  // Only a change of source counts as a new track; a title or length that arrives later changes
  // Metadata but not the id or the cover.
  if (status.Source == FTrackSource) return;
  FTrackSource = status.Source;
  // Going to no source keeps the number, and TrackId then gives NoTrack.
  if (status.HasSource()) ++FTrackNumber;
  // Storing an empty picture deletes the previous cover, so the art URL is cleared when nothing
  // plays or the source has no cover.
  FArtUrl = FCovers.Store(status.HasSource() ? FTarget.MprisCover() : TCoverPicture{});
}

QVariantMap TMprisService::BuildMetadata(const TMprisStatus& status) const {
  QVariantMap metadata;
  metadata.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(TrackId())));
  if (!status.HasSource()) return metadata;
  // An unknown or zero length leaves mpris:length out rather than announcing 0.
  if (status.Duration > 0)
    metadata.insert(QStringLiteral("mpris:length"),
                    static_cast<qlonglong>(std::llround(status.Duration * kMicroseconds)));
  metadata.insert(QStringLiteral("xesam:title"), status.Title);
  metadata.insert(QStringLiteral("xesam:url"), SourceUrl(status.Source));
  if (!FArtUrl.isEmpty()) metadata.insert(QStringLiteral("mpris:artUrl"), FArtUrl);
  return metadata;
}

QVariantMap TMprisService::AnnouncedProperties(const TMprisStatus& status) const {
  return {
      {QStringLiteral("PlaybackStatus"), PlaybackStatusText(status.Playback)},
      // A stream's title, or a length known only after the open, change it within a track.
      {QStringLiteral("Metadata"), BuildMetadata(status)},
      {QStringLiteral("Volume"), status.Volume},
      {QStringLiteral("Rate"), status.Rate},
      {QStringLiteral("CanGoNext"), status.CanGoNext},
      {QStringLiteral("CanGoPrevious"), status.CanGoPrevious},
      {QStringLiteral("CanPlay"), status.HasSource()},
      {QStringLiteral("CanPause"), status.HasSource()},
      {QStringLiteral("CanSeek"), status.CanSeek()},
  };
}

void TMprisService::SendPropertiesChanged(const QVariantMap& changed) {
  if (FServiceName.isEmpty()) return;
  QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                   QStringLiteral("PropertiesChanged"));
  // The arguments are the interface, the changed values and an empty list of invalidated property
  // names.
  signal << kPlayerInterface << changed << QStringList();
  FBus.send(signal);
}

void TMprisService::DetectJump(const TMprisStatus& status) {
  // Example: with the last position at 10 s, playing at rate 2 and 0.25 s elapsed, ran is 0.5, so
  // anything above 11.5 s is a jump ahead and anything below 9.5 s is a jump back.
  const double elapsed = FSinceLastPosition.isValid() ? FSinceLastPosition.elapsed() / 1000.0 : 0;
  const double ran = FLastPlaying ? elapsed * FLastRate : 0;
  // A stall stops the position, which is no seek; moving back or further than playing can is.
  const bool back = status.Position < FLastPosition - kJumpTolerance / 2;
  const bool ahead = status.Position > FLastPosition + ran + kJumpTolerance;
  if (back || ahead) SendSeeked(status.Position);
}

void TMprisService::SendSeeked(double position) {
  if (FServiceName.isEmpty()) return;
  // The signal goes out through the Player adaptor, so it carries the Player interface name.
  emit FPlayer->Seeked(std::llround(position * kMicroseconds));
}

}  // namespace velloran
