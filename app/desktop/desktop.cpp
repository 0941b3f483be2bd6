// TMain1: the desktop over D-Bus: the screensaver stays off while video moves, and the window
// is an MPRIS2 media player (media keys, desktop players' controls).
#include <QDBusConnection>
#include <QFileInfo>
#include <QTimer>

#include "coverart.h"
#include "desktopbus.h"
#include "errorreport.h"
#include "mainmedia.h"
#include "mprisservice.h"
#include "screensaverinhibitor.h"

namespace velloran {

namespace {

constexpr int kDesktopIntervalMs = 250;
const QString kApplication = QStringLiteral("Velloran");

// Plays on: a single step (a seek while paused shows its picture so) ends paused.
bool Running(const TAVPlayer& player) { return player.SourceOpen() && !player.Paused() && !player.Stepping(); }

// The playing video stream is a moving picture, not a cover.
bool PlaysMovingVideo(const TAVPlayer& player) {
  const std::vector<TAVTrack> tracks = player.Tracks(TStreamKind::Video);
  const int index = player.VideoStreamIndex();
  if (index < 0 || index >= static_cast<int>(tracks.size())) return false;
  return !tracks[static_cast<size_t>(index)].AttachedPicture;
}

// The source's title tag ("title=..." among the metadata lines), or empty.
QString TitleTag(const TAVPlayer& player) {
  for (const std::string& line : player.Metadatas()) {
    const QString text = QString::fromStdString(line);
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    if (equals > 0 && text.left(equals).compare(QLatin1String("title"), Qt::CaseInsensitive) == 0) {
      const QString title = text.mid(equals + 1).trimmed();
      if (!title.isEmpty()) return title;
    }
  }
  return {};
}

}  // namespace

void TMain1::ConnectDesktop() {
  FDesktopTimer = new QTimer(this);
  FDesktopTimer->setInterval(kDesktopIntervalMs);
  connect(FDesktopTimer, &QTimer::timeout, this, Guarded(this, &TMain1::DesktopTick));
  FDesktopTimer->start();
  AttachDesktopBus(DesktopSessionBus());
}

void TMain1::AttachDesktopBus(const QDBusConnection& bus) {
  FMpris.reset();
  FInhibitor.reset();
  if (!bus.isConnected()) return;
  FInhibitor = std::make_unique<TScreenSaverInhibitor>(bus, kApplication);
  auto mpris = std::make_unique<TMprisService>(bus, *this, ROOTPATH + FILE_DELIM + QStringLiteral("Covers"));
  if (mpris->Register()) FMpris = std::move(mpris);
  DesktopTick();
}

void TMain1::DesktopTick() {
  if (Running(Velloran1)) FMprisStopped = false;
  if (FInhibitor) FInhibitor->SetActive(VideoMoving());
  if (FMpris) FMpris->Refresh();
}

bool TMain1::VideoMoving() const {
  return Running(Velloran1) && !PlayQueue.EntryAtEnd() && PlaysMovingVideo(Velloran1);
}

QString TMain1::PlayingSource() const {
  if (!Velloran1.SourceOpen()) return {};
  return FPlayingPath.isEmpty() ? CURRENT_PATH : FPlayingPath;
}

TMprisStatus TMain1::MprisStatus() const {
  TMprisStatus status;
  status.Volume = Velloran1.Volume();
  status.Rate = Playback.Speed().Rate;
  status.CanGoNext = PlayQueue.HasNext();
  status.CanGoPrevious = PlayQueue.HasPrevious();
  status.Source = PlayingSource();
  if (!status.HasSource()) return status;
  status.Title = FStreamTitle.isEmpty() ? TitleTag(Velloran1) : FStreamTitle;
  if (status.Title.isEmpty()) status.Title = QFileInfo(status.Source).fileName();
  if (status.Title.isEmpty()) status.Title = status.Source;
  status.Duration = Velloran1.Duration();
  status.Position = Velloran1.Position();
  if (PlayQueue.EntryAtEnd()) {
    status.Playback = TMprisPlayback::Stopped;
  } else if (Running(Velloran1)) {
    status.Playback = TMprisPlayback::Playing;
  } else {
    status.Playback = FMprisStopped ? TMprisPlayback::Stopped : TMprisPlayback::Paused;
  }
  return status;
}

TCoverPicture TMain1::MprisCover() const { return AttachedPicture(Velloran1); }

void TMain1::MprisPlay() {
  if (!Velloran1.SourceOpen()) return;
  FMprisStopped = false;
  if (PlayQueue.EntryAtEnd()) {
    KeyPlayPause();  // at the end of an entry, Play starts it over
  } else {
    Velloran1.Play();
  }
}

void TMain1::MprisPause() {
  if (Running(Velloran1)) Velloran1.Pause();
}

// Stopped: paused at the start, so that Play starts the entry from its beginning.
void TMain1::MprisStop() {
  if (!Velloran1.SourceOpen()) return;
  MprisPause();
  KeySeekTo(0);
  FMprisStopped = true;
}

void TMain1::MprisNext() { KeyQueueStep(1); }

void TMain1::MprisPrevious() { KeyQueueStep(-1); }

void TMain1::MprisSeekTo(double seconds) { KeySeekTo(seconds); }

void TMain1::MprisSetVolume(double volume) { SetVolumeBar(Playback.SetVolumeTo(volume)); }

void TMain1::MprisSetRate(double rate) { SpeedBtnClick(NearestSpeed(rate)); }

void TMain1::MprisOpenUri(const QUrl& uri) { OpenDropped({uri}); }

void TMain1::MprisRaise() {
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

void TMain1::MprisQuit() {
  QTimer::singleShot(0, this, [this] { close(); });
}

}  // namespace velloran
