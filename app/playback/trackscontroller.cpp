/*
 * Serves the Tracks menu and the track keys by reading and setting the player's audio stream,
 * embedded subtitle stream, external subtitle file and subtitle visibility. Each query first
 * checks SourceOpen, so without a source the lists are empty, the current audio is -1 and
 * subtitles are Off. The Select methods check an index against the same lists the menu shows
 * before changing the player, then report the player's state after the change. Cycling uses the
 * static NextAudio and NextSubtitle steps, repeated past tracks that can not be played, and ends
 * in a Select call.
 */
#include "trackscontroller.h"

#include <algorithm>
#include <cmath>

#include "tracks.h"

namespace velloran {

namespace {

QStringList Labels(const std::vector<TAVTrack>& tracks) {
  QStringList labels;
  for (const TAVTrack& track : tracks) labels << TrackLabel(track);
  return labels;
}

bool InRange(int index, qsizetype count) { return index >= 0 && index < count; }

}  // namespace

std::vector<TAVTrack> TTracksController::Tracks(TStreamKind kind) const {
  // Each call asks the player afresh, so labels and playability follow its current state; nothing
  // is cached here.
  return FPlayer.SourceOpen() ? FPlayer.Tracks(kind) : std::vector<TAVTrack>();
}

bool TTracksController::Playable(TStreamKind kind, int index) const {
  const std::vector<TAVTrack> tracks = Tracks(kind);
  // An index out of range, including -1, counts as not playable.
  return InRange(index, static_cast<qsizetype>(tracks.size())) && tracks[static_cast<size_t>(index)].Playable;
}

QStringList TTracksController::AudioLabels() const { return Labels(Tracks(TStreamKind::Audio)); }

QStringList TTracksController::EmbeddedSubtitleLabels() const { return Labels(Tracks(TStreamKind::Subtitle)); }

QStringList TTracksController::ExternalSubtitleLabels() const {
  if (!FPlayer.SourceOpen()) return {};
  QStringList labels;
  for (const std::string& path : FPlayer.ExternalSubtitleFiles())
    labels << ExternalSubtitleLabel(QString::fromStdString(path));
  return labels;
}

int TTracksController::EmbeddedSubtitleCount() const { return static_cast<int>(Tracks(TStreamKind::Subtitle).size()); }

int TTracksController::CurrentAudio() const {
  if (!FPlayer.SourceOpen()) return -1;
  const int index = FPlayer.AudioStreamIndex();
  // The player's index is used only when it falls inside its stream count; -1 or an index past the
  // end gives no current audio.
  return InRange(index, FPlayer.AudioStreamCount()) ? index : -1;
}

bool TTracksController::CanSwitchEmbeddedSubtitles() const {
  return FPlayer.SourceOpen() && InRange(FPlayer.SubtitleStreamIndex(), EmbeddedSubtitleCount());
}

TSubtitleChoice TTracksController::CurrentSubtitle() const {
  // Hidden subtitles report Off even while a stream or file is still selected.
  if (!FPlayer.SourceOpen() || !FPlayer.SubtitlesVisible()) return {};
  const int external = FPlayer.ExternalSubtitleIndex();
  // An external file is checked before the embedded stream, so while its index is valid it is the
  // one reported.
  if (InRange(external, static_cast<qsizetype>(FPlayer.ExternalSubtitleFiles().size())))
    return {TSubtitleChoice::External, external};
  if (CanSwitchEmbeddedSubtitles()) return {TSubtitleChoice::Embedded, FPlayer.SubtitleStreamIndex()};
  return {};
}

QString TTracksController::SelectAudio(int index) {
  // An invalid request changes nothing and only reports the audio that is playing.
  if (!CanSwitchAudio() || !InRange(index, AudioLabels().size())) return AudioText();
  // An unplayable track is refused, and it is named without its "(can not be played)" mark.
  if (!AudioPlayable(index)) return QStringLiteral("Can not play audio track ") + StreamName(TStreamKind::Audio, index);
  FPlayer.SetAudioStreamIndex(index);
  return AudioText();
}

QString TTracksController::SelectSubtitle(TSubtitleChoice choice) {
  switch (choice.Kind) {
    case TSubtitleChoice::Off: FPlayer.SetSubtitlesVisible(false); break;
    case TSubtitleChoice::Embedded:
      if (!CanSwitchEmbeddedSubtitles() || !InRange(choice.Index, EmbeddedSubtitleCount())) break;
      if (!EmbeddedSubtitlePlayable(choice.Index))
        return QStringLiteral("Can not play subtitle track ") + StreamName(TStreamKind::Subtitle, choice.Index);
      // The external index is cleared first because CurrentSubtitle checks external files before
      // embedded streams; otherwise the picked stream would not be reported as shown.
      FPlayer.SetExternalSubtitleIndex(-1);
      FPlayer.SetSubtitleStreamIndex(choice.Index);
      FPlayer.SetSubtitlesVisible(true);
      break;
    case TSubtitleChoice::External:
      if (!FPlayer.SourceOpen() ||
          !InRange(choice.Index, static_cast<qsizetype>(FPlayer.ExternalSubtitleFiles().size())))
        break;
      FPlayer.SetExternalSubtitleIndex(choice.Index);
      FPlayer.SetSubtitlesVisible(true);
      break;
  }
  return SubtitleText();
}

QString TTracksController::CycleAudio() {
  const int count = static_cast<int>(AudioLabels().size());
  if (!CanSwitchAudio()) return AudioText();
  int next = CurrentAudio();
  // Steps past unplayable tracks. For example, with count 3, current 0 and track 1 unplayable,
  // next goes to 1 and then to 2.
  do next = NextAudio(next, count);
  while (!AudioPlayable(next));
  return SelectAudio(next);
}

QString TTracksController::CycleSubtitles() {
  // Embedded streams join the cycle only when one is selected, since only then can they be
  // switched; external files count whenever a source is open.
  const int embedded = CanSwitchEmbeddedSubtitles() ? EmbeddedSubtitleCount() : 0;
  const int external = FPlayer.SourceOpen() ? static_cast<int>(FPlayer.ExternalSubtitleFiles().size()) : 0;
  if (embedded + external == 0) return QStringLiteral("No subtitles");
  TSubtitleChoice next = CurrentSubtitle();
  do next = NextSubtitle(next, embedded, external);
  while (next.Kind == TSubtitleChoice::Embedded && !EmbeddedSubtitlePlayable(next.Index));
  return SelectSubtitle(next);
}

QString TTracksController::ToggleSubtitles() {
  // Flips visibility without changing the chosen stream or file, so showing subtitles again brings
  // back the same choice.
  FPlayer.SetSubtitlesVisible(!FPlayer.SubtitlesVisible());
  return SubtitleText();
}

QString TTracksController::StepSubtitleDelay(double seconds) {
  // Whole milliseconds, so that steps up and down come back to exactly zero.
  const long long ms = std::llround(FPlayer.SubtitleDelay() * 1000) + std::llround(seconds * 1000);
  FPlayer.SetSubtitleDelay(static_cast<double>(ms) / 1000);
  return DelayText(FPlayer.SubtitleDelay());
}

int TTracksController::NextAudio(int current, int count) {
  // With one track or none, or no valid current one, there is nowhere to move, so current comes
  // back unchanged.
  if (count <= 1 || !InRange(current, count)) return current;
  return (current + 1) % count;
}

TSubtitleChoice TTracksController::NextSubtitle(TSubtitleChoice current, int embedded, int external) {
  // Places in the order: 0 is Off, then the embedded streams, then the external files.
  int place = 0;
  // A choice whose index is out of range for its kind keeps place 0, as if it were Off, so the
  // next choice is the first in the order.
  if (current.Kind == TSubtitleChoice::Embedded && InRange(current.Index, embedded)) place = 1 + current.Index;
  if (current.Kind == TSubtitleChoice::External && InRange(current.Index, external))
    place = 1 + embedded + current.Index;
  // For example, with embedded 2 and external 1 the places are 0 to 3. External 0 is place 3, and
  // (3 + 1) % 4 = 0 gives Off.
  const int next = (place + 1) % (1 + embedded + external);
  if (next == 0) return {};
  // Places 1 to embedded map back to embedded indexes 0 to embedded-1; the places after them are
  // external files.
  if (next <= embedded) return {TSubtitleChoice::Embedded, next - 1};
  return {TSubtitleChoice::External, next - 1 - embedded};
}

QString TTracksController::DelayText(double seconds) {
  const long long ms = std::llround(seconds * 1000);
  // A plus sign is added only above zero. Negative values carry their own minus, and 0 has no
  // sign.
  return QStringLiteral("Subtitle delay: %1%2 ms").arg(ms > 0 ? QStringLiteral("+") : QString()).arg(ms);
}

QString TTracksController::StreamName(TStreamKind kind, int index) const {
  const std::vector<TAVTrack> tracks = Tracks(kind);
  if (!InRange(index, static_cast<qsizetype>(tracks.size()))) return {};
  TAVTrack track = tracks[static_cast<size_t>(index)];
  // The edited copy drops the "(can not be played)" suffix that TrackLabel would add; the player's
  // list is not touched.
  track.Playable = true;  // the name without the mark
  return TrackLabel(track);
}

QString TTracksController::AudioText() const {
  const int current = CurrentAudio();
  if (current < 0) return QStringLiteral("No audio");
  return QStringLiteral("Audio: ") + AudioLabels().at(current);
}

QString TTracksController::SubtitleText() const {
  const TSubtitleChoice shown = CurrentSubtitle();
  switch (shown.Kind) {
    case TSubtitleChoice::Embedded: return QStringLiteral("Subtitles: ") + EmbeddedSubtitleLabels().at(shown.Index);
    case TSubtitleChoice::External: return QStringLiteral("Subtitles: ") + ExternalSubtitleLabels().at(shown.Index);
    case TSubtitleChoice::Off: break;
  }
  // Reached for Off, meaning either subtitles are hidden, or they are visible with neither a valid
  // external file nor a switchable embedded stream.
  if (!FPlayer.SubtitlesVisible()) return QStringLiteral("Subtitles off");
  const bool any = EmbeddedSubtitleCount() > 0 || !ExternalSubtitleLabels().isEmpty();
  return any ? QStringLiteral("Subtitles on") : QStringLiteral("No subtitles");
}

}  // namespace velloran
