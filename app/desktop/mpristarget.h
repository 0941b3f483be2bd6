#pragma once
// IMprisTarget: what the MPRIS service can read from and ask of the player window. The
// window implements it; the D-Bus adaptors see nothing else of the window.
#include <QString>
#include <QUrl>

#include "coverart.h"

namespace velloran {

enum class TMprisPlayback { Stopped, Paused, Playing };

// The player as MPRIS shows it, read at each refresh.
struct TMprisStatus {
  TMprisPlayback Playback = TMprisPlayback::Stopped;
  QString Source;       // the path or address of the source open; empty when none
  QString Title;        // the source's title tag, else its file name
  double Duration = 0;  // seconds; 0 or less for a source without a known length
  double Position = 0;  // seconds
  double Volume = 1;    // 0 to 1
  double Rate = 1;
  bool CanGoNext = false;
  bool CanGoPrevious = false;

  bool HasSource() const { return !Source.isEmpty(); }
  bool CanSeek() const { return HasSource() && Duration > 0; }
};

class IMprisTarget {
 public:
  virtual ~IMprisTarget() = default;

  virtual TMprisStatus MprisStatus() const = 0;
  // The picture attached to the source open; read once per source.
  virtual TCoverPicture MprisCover() const = 0;
  // Operations may throw (an entry that fails to open); the adaptor answers with an error.
  virtual void MprisPlay() = 0;
  virtual void MprisPause() = 0;
  virtual void MprisStop() = 0;
  virtual void MprisNext() = 0;
  virtual void MprisPrevious() = 0;
  // A seek inside the source (kept within it).
  virtual void MprisSeekTo(double seconds) = 0;
  virtual void MprisSetVolume(double volume) = 0;
  // The player's speed nearest to rate.
  virtual void MprisSetRate(double rate) = 0;
  // Replaces the queue with uri and plays it; the scheme was checked.
  virtual void MprisOpenUri(const QUrl& uri) = 0;
  virtual void MprisRaise() = 0;
  // Closes the window, which ends the program; runs after the call has been answered.
  virtual void MprisQuit() = 0;
};

}  // namespace velloran
