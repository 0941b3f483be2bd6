#pragma once
// TTracksController: what the Tracks menu and the track keys do to the player, apart from the
// window: the audio and subtitle choices with their labels, which one plays, switching, the
// cycling order, subtitle visibility and delay, and the short texts that report each change.
#include <QString>
#include <QStringList>

#include "player.h"

namespace velloran {

// A subtitle choice: none shown, an embedded stream, or an external file (Index in its list).
struct TSubtitleChoice {
  enum TKind { Off, Embedded, External };
  TKind Kind = Off;
  int Index = -1;
  bool operator==(const TSubtitleChoice&) const = default;
};

class TTracksController {
 public:
  explicit TTracksController(TAVPlayer& player) : FPlayer(player) {}

  // The labels, in list order; empty without a source. A track that can not be played is
  // listed, marked so.
  QStringList AudioLabels() const;
  QStringList EmbeddedSubtitleLabels() const;
  QStringList ExternalSubtitleLabels() const;
  // The audio track playing (-1: none), and the subtitles shown.
  int CurrentAudio() const;
  TSubtitleChoice CurrentSubtitle() const;
  // Streams can be switched only while one of the kind is selected.
  bool CanSwitchAudio() const { return CurrentAudio() >= 0; }
  bool CanSwitchEmbeddedSubtitles() const;
  // The track at index can be played (a decoder took it, or would).
  bool AudioPlayable(int index) const { return Playable(TStreamKind::Audio, index); }
  bool EmbeddedSubtitlePlayable(int index) const { return Playable(TStreamKind::Subtitle, index); }

  // Each switches (an invalid or unusable choice changes nothing) and returns the text that
  // reports the outcome: "Audio: English", "Subtitles: Track 2", "Subtitles off", or for a
  // track that can not be played "Can not play audio track French".
  // The cycles pass over tracks that can not be played.
  QString SelectAudio(int index);
  QString SelectSubtitle(TSubtitleChoice choice);
  QString CycleAudio();
  // Off, each embedded stream, each external file, then Off again.
  QString CycleSubtitles();
  QString ToggleSubtitles();
  QString StepSubtitleDelay(double seconds);

  // The track after current in a list of count (wrapping); current when there is no other.
  static int NextAudio(int current, int count);
  // The choice after current in the order Off, embedded 0..embedded-1, external 0..external-1.
  static TSubtitleChoice NextSubtitle(TSubtitleChoice current, int embedded, int external);
  // "Subtitle delay: +200 ms", "Subtitle delay: 0 ms".
  static QString DelayText(double seconds);

 private:
  QString AudioText() const;
  QString SubtitleText() const;
  int EmbeddedSubtitleCount() const;
  std::vector<TAVTrack> Tracks(TStreamKind kind) const;
  bool Playable(TStreamKind kind, int index) const;
  QString StreamName(TStreamKind kind, int index) const;  // the label without a mark

  TAVPlayer& FPlayer;
};

}  // namespace velloran
