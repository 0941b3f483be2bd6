#pragma once
// TPlaybackController: what the playback buttons and keys do to the player, apart from the
// window: the speeds, relative and absolute seeks, play/pause, volume steps and mute,
// resuming files where they were left, and the text of the time display.
#include <QString>

#include <memory>

#include "player.h"
#include "resumestore.h"
#include "speeds.h"

namespace velloran {

class TPlaybackController {
 public:
  explicit TPlaybackController(TAVPlayer& player) : FPlayer(player) {}

  // The speed's filter strings, and its clock when it asks for the video clock.
  void SetSpeed(const TSpeed& speed);
  // The speed set last (normal until one is set).
  const TSpeed& Speed() const { return *FSpeed; }
  // Pauses a running source, plays a paused one; at the end of a file, Play starts it over.
  void TogglePause(bool atEnd);
  // A seek by seconds from the position now, kept inside the source: a key-frame seek
  // unless asked otherwise.
  void SeekBy(double seconds, TAVSeekMode mode = TAVSeekMode::smKeyFrame);
  // A seek to a position, shown exactly unless asked otherwise.
  void SeekTo(double seconds, TAVSeekMode mode = TAVSeekMode::smExact);
  // The volume after a step of delta (kept within 0 to 1); a step ends a mute.
  double StepVolume(double delta);
  // Mutes, or gives back the volume the mute took away; returns the new volume.
  double ToggleMute();
  // A volume set outright, kept within 0 to 1; it ends a mute.
  double SetVolumeTo(double volume);
  bool Muted() const { return FVolumeBeforeMute >= 0; }

  // Resume: the store of where files were left (none: files start at their beginning).
  void SetResumeStore(std::unique_ptr<TResumeStore> store) { FResume = std::move(store); }
  TResumeStore* ResumeStore() const { return FResume.get(); }
  // Keeps where the source playing from path was left, or forgets it near either end.
  void RememberPosition(const QString& path);
  // Seeks the source just opened from path to where it was left; the position, or 0.
  double ResumeAt(const QString& path);
  // "Resumed at m:ss".
  static QString ResumedText(double seconds);

  // "h:mm:ss" (negative and unknown times read 0:00:00).
  static QString FormatTime(double seconds);
  // "elapsed / total", or "elapsed / live" for a source without a length.
  static QString TimeText(double position, double duration);

 private:
  TAVPlayer& FPlayer;
  const TSpeed* FSpeed = &NormalSpeed();
  double FVolumeBeforeMute = -1;
  std::unique_ptr<TResumeStore> FResume;
};

}  // namespace velloran
