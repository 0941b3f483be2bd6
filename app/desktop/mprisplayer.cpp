/*
 * Implements the MPRIS Player interface by reading a status snapshot from the service for each
 * property and forwarding each control call to the window through FService.Target(). Every call
 * that acts goes through Run, which turns a thrown exception into a D-Bus error reply and then has
 * the service refresh, so property-change signals follow the call. Positions and offsets cross the
 * bus as microseconds and are converted to and from the window's seconds with kMicroseconds.
 */
#include "mprisplayer.h"

#include <QUrl>
#include <algorithm>
#include <cmath>
#include <exception>

#include "mprisroot.h"
#include "mprisservice.h"

namespace velloran {

namespace {

// MPRIS times are microseconds; the window works in seconds.
constexpr double kMicroseconds = 1e6;

}  // namespace

QString PlaybackStatusText(TMprisPlayback playback) {
  switch (playback) {
    case TMprisPlayback::Playing: return QStringLiteral("Playing");
    case TMprisPlayback::Paused: return QStringLiteral("Paused");
    case TMprisPlayback::Stopped: break;
  }
  return QStringLiteral("Stopped");
}

TMprisPlayerAdaptor::TMprisPlayerAdaptor(TMprisService& service) : QDBusAbstractAdaptor(&service), FService(service) {}

QString TMprisPlayerAdaptor::PlaybackStatus() const { return PlaybackStatusText(FService.Status().Playback); }

double TMprisPlayerAdaptor::Rate() const { return FService.Status().Rate; }

void TMprisPlayerAdaptor::SetRate(double rate) {
  // NaN and infinite rates are dropped without an error reply and without a Refresh.
  if (!std::isfinite(rate)) return;
  // A rate of 0 means pause.
  Run([&] { rate <= 0 ? FService.Target().MprisPause() : FService.Target().MprisSetRate(rate); });
}

QVariantMap TMprisPlayerAdaptor::Metadata() const { return FService.CurrentMetadata(); }

double TMprisPlayerAdaptor::Volume() const { return FService.Status().Volume; }

void TMprisPlayerAdaptor::SetVolume(double volume) {
  if (std::isnan(volume)) return;
  // Volume is clamped to 0..1, so 1.5 sets 1 and -0.2 sets 0; infinities clamp too, and only NaN
  // is dropped.
  Run([&] { FService.Target().MprisSetVolume(std::clamp(volume, 0.0, 1.0)); });
}

// Seconds to microseconds, rounded: 12.3456789 s gives 12345679.
qlonglong TMprisPlayerAdaptor::Position() const { return std::llround(FService.Status().Position * kMicroseconds); }

bool TMprisPlayerAdaptor::CanGoNext() const { return FService.Status().CanGoNext; }
bool TMprisPlayerAdaptor::CanGoPrevious() const { return FService.Status().CanGoPrevious; }
bool TMprisPlayerAdaptor::CanPlay() const { return FService.Status().HasSource(); }
bool TMprisPlayerAdaptor::CanPause() const { return FService.Status().HasSource(); }
bool TMprisPlayerAdaptor::CanSeek() const { return FService.Status().CanSeek(); }

void TMprisPlayerAdaptor::Play() {
  Run([this] { FService.Target().MprisPlay(); });
}

void TMprisPlayerAdaptor::Pause() {
  Run([this] { FService.Target().MprisPause(); });
}

void TMprisPlayerAdaptor::PlayPause() {
  Run([this] {
    // The choice uses the status read at this moment, so a Paused or Stopped player is asked to
    // play.
    if (FService.Status().Playback == TMprisPlayback::Playing) {
      FService.Target().MprisPause();
    } else {
      FService.Target().MprisPlay();
    }
  });
}

void TMprisPlayerAdaptor::Stop() {
  Run([this] { FService.Target().MprisStop(); });
}

void TMprisPlayerAdaptor::Next() {
  Run([this] { FService.Target().MprisNext(); });
}

void TMprisPlayerAdaptor::Previous() {
  Run([this] { FService.Target().MprisPrevious(); });
}

void TMprisPlayerAdaptor::Seek(qlonglong Offset) {
  Run([&] {
    const TMprisStatus status = FService.Status();
    if (!status.CanSeek()) return;
    // Offset is relative to the current position: at 30 s, an Offset of -5000000 targets 25 s.
    const double target = status.Position + static_cast<double>(Offset) / kMicroseconds;
    // Past the end, the next entry plays, as MPRIS asks.
    if (target > status.Duration && status.CanGoNext) {
      FService.Target().MprisNext();
      return;
    }
    FService.Target().MprisSeekTo(std::clamp(target, 0.0, status.Duration));
    // Seeked reports the position read back from the window after the seek, not the requested
    // target.
    FService.AnnounceSeek();
  });
}

void TMprisPlayerAdaptor::SetPosition(const QDBusObjectPath& TrackId, qlonglong Position) {
  Run([&] {
    const TMprisStatus status = FService.Status();
    // A position for another track, or outside this one, is ignored.
    if (!status.CanSeek() || TrackId.path() != FService.CurrentTrackId() || Position < 0) return;
    const double target = static_cast<double>(Position) / kMicroseconds;
    if (target > status.Duration) return;
    FService.Target().MprisSeekTo(target);
    FService.AnnounceSeek();
  });
}

void TMprisPlayerAdaptor::OpenUri(const QString& Uri) {
  const QUrl url(Uri, QUrl::StrictMode);
  // The address is checked before Run: an invalid one or an unsupported scheme gets InvalidArgs,
  // and no Refresh follows.
  if (!url.isValid() || !MprisUriSchemes().contains(url.scheme().toLower())) {
    FService.FailCall(QDBusError::InvalidArgs, QStringLiteral("Not an address the player opens: ") + Uri);
    return;
  }
  Run([&] { FService.Target().MprisOpenUri(url); });
}

// Catching every exception turns a failing request into an error reply to the caller; Refresh runs
// whether or not the request threw.
void TMprisPlayerAdaptor::Run(const std::function<void()>& request) {
  try {
    request();
  } catch (const std::exception& error) {
    FService.FailCall(QDBusError::Failed, QString::fromStdString(error.what()));
  } catch (...) {
    FService.FailCall(QDBusError::Failed, QStringLiteral("The player could not do that."));
  }
  FService.Refresh();
}

}  // namespace velloran
