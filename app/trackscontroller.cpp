/*
 * Reads and changes the audio track, subtitle track, subtitle visibility and subtitle delay of
 * FPlayer, and returns the status text for each change. Nothing is cached: every method asks the
 * player afresh. Each count of embedded streams is the smaller of the property list's size and the
 * player's stream count, so an index is offered only when both have it. A subtitle choice joins
 * three player settings (visibility, external file index, embedded stream index), and a valid
 * external index takes precedence over the embedded one. The Select and Cycle methods check the
 * index, apply it, then return AudioText or SubtitleText.
 */
#include "trackscontroller.h"

#include <algorithm>
#include <cmath>

#include "tracks.h"

namespace velloran {

namespace {

using TPropertiesList = std::vector<std::unique_ptr<TAVStreamProperties>>;

// The player may drop a stream that fails to reopen from its list; the properties after it
// then have no stream to select, so only the first count are offered.
QStringList Labels(const TPropertiesList& properties, int count) {
  // Labels are numbered by position: 3 properties with a count of 2 give two labels, for indexes 0
  // and 1.
  QStringList labels;
  const int usable = std::min(static_cast<int>(properties.size()), count);
  for (int i = 0; i < usable; ++i) labels << StreamLabel(properties[static_cast<size_t>(i)]->Metas(), i);
  return labels;
}

bool InRange(int index, qsizetype count) { return index >= 0 && index < count; }

}  // namespace

QStringList TTracksController::AudioLabels() const {
  if (!FPlayer.SourceOpen()) return {};
  return Labels(FPlayer.AudioStreamProperties(), FPlayer.AudioStreamCount());
}

QStringList TTracksController::EmbeddedSubtitleLabels() const {
  if (!FPlayer.SourceOpen()) return {};
  return Labels(FPlayer.SubtitleStreamProperties(), FPlayer.SubtitleStreamCount());
}

QStringList TTracksController::ExternalSubtitleLabels() const {
  if (!FPlayer.SourceOpen()) return {};
  QStringList labels;
  for (const std::string& path : FPlayer.ExternalSubtitleFiles())
    labels << ExternalSubtitleLabel(QString::fromStdString(path));
  return labels;
}

int TTracksController::EmbeddedSubtitleCount() const {
  if (!FPlayer.SourceOpen()) return 0;
  return std::min(static_cast<int>(FPlayer.SubtitleStreamProperties().size()), FPlayer.SubtitleStreamCount());
}

// Gives -1 when no source is open or the player's index lies outside the usable streams; AudioText
// reports that as "No audio".
int TTracksController::CurrentAudio() const {
  if (!FPlayer.SourceOpen()) return -1;
  const int count = std::min(static_cast<int>(FPlayer.AudioStreamProperties().size()), FPlayer.AudioStreamCount());
  const int index = FPlayer.AudioStreamIndex();
  return InRange(index, count) ? index : -1;
}

bool TTracksController::CanSwitchEmbeddedSubtitles() const {
  return FPlayer.SourceOpen() && InRange(FPlayer.SubtitleStreamIndex(), EmbeddedSubtitleCount());
}

TSubtitleChoice TTracksController::CurrentSubtitle() const {
  // Hidden subtitles count as Off even while a stream or file is still selected.
  if (!FPlayer.SourceOpen() || !FPlayer.SubtitlesVisible()) return {};
  const int external = FPlayer.ExternalSubtitleIndex();
  // An external file wins over the embedded stream; choosing an embedded one sets the external
  // index to -1 so that this check fails.
  if (InRange(external, static_cast<qsizetype>(FPlayer.ExternalSubtitleFiles().size())))
    return {TSubtitleChoice::External, external};
  if (CanSwitchEmbeddedSubtitles()) return {TSubtitleChoice::Embedded, FPlayer.SubtitleStreamIndex()};
  return {};
}

QString TTracksController::SelectAudio(int index) {
  // An index outside the labels, such as the -1 that NextAudio keeps, leaves the track as it is
  // and only reports it.
  if (CanSwitchAudio() && InRange(index, AudioLabels().size())) FPlayer.SetAudioStreamIndex(index);
  return AudioText();
}

QString TTracksController::SelectSubtitle(TSubtitleChoice choice) {
  switch (choice.Kind) {
    case TSubtitleChoice::Off:
      FPlayer.SetSubtitlesVisible(false);
      break;
    case TSubtitleChoice::Embedded:
      if (!CanSwitchEmbeddedSubtitles() || !InRange(choice.Index, EmbeddedSubtitleCount())) break;
      // The external index is cleared first, otherwise CurrentSubtitle would go on reporting the
      // external file.
      FPlayer.SetExternalSubtitleIndex(-1);
      FPlayer.SetSubtitleStreamIndex(choice.Index);
      FPlayer.SetSubtitlesVisible(true);
      break;
    case TSubtitleChoice::External:
      if (!FPlayer.SourceOpen() || !InRange(choice.Index, static_cast<qsizetype>(FPlayer.ExternalSubtitleFiles().size())))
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
  return SelectAudio(NextAudio(CurrentAudio(), count));
}

QString TTracksController::CycleSubtitles() {
  const int embedded = CanSwitchEmbeddedSubtitles() ? EmbeddedSubtitleCount() : 0;
  const int external = FPlayer.SourceOpen() ? static_cast<int>(FPlayer.ExternalSubtitleFiles().size()) : 0;
  // With no track of either kind, the visibility is left untouched.
  if (embedded + external == 0) return QStringLiteral("No subtitles");
  return SelectSubtitle(NextSubtitle(CurrentSubtitle(), embedded, external));
}

QString TTracksController::ToggleSubtitles() {
  FPlayer.SetSubtitlesVisible(!FPlayer.SubtitlesVisible());
  return SubtitleText();
}

QString TTracksController::StepSubtitleDelay(double seconds) {
  // Whole milliseconds, so that steps up and down come back to exactly zero.
  const long long ms = std::llround(FPlayer.SubtitleDelay() * 1000) + std::llround(seconds * 1000);
  // A delay of 0.1 stepped by -0.1 gives 100 - 100 = 0 ms, so the player is set to exactly 0.0.
  FPlayer.SetSubtitleDelay(static_cast<double>(ms) / 1000);
  return DelayText(FPlayer.SubtitleDelay());
}

int TTracksController::NextAudio(int current, int count) {
  // With fewer than two tracks, or a current index outside them, the index comes back unchanged.
  // With a count of 3 the order is 0, 1, 2, 0, and a current of -1 stays -1.
  if (count <= 1 || !InRange(current, count)) return current;
  return (current + 1) % count;
}

TSubtitleChoice TTracksController::NextSubtitle(TSubtitleChoice current, int embedded, int external) {
  // Places in the order: 0 is Off, then the embedded streams, then the external files.
  int place = 0;
  if (current.Kind == TSubtitleChoice::Embedded && InRange(current.Index, embedded)) place = 1 + current.Index;
  if (current.Kind == TSubtitleChoice::External && InRange(current.Index, external))
    place = 1 + embedded + current.Index;
  // With 2 embedded and 1 external there are places 0 to 3. Embedded 1 is place 2, so the next is
  // place 3, External 0; from there the next is place 0, Off. A current out of range counts as
  // place 0, so the next is the first track.
  const int next = (place + 1) % (1 + embedded + external);
  if (next == 0) return {};
  if (next <= embedded) return {TSubtitleChoice::Embedded, next - 1};
  return {TSubtitleChoice::External, next - 1 - embedded};
}

QString TTracksController::DelayText(double seconds) {
  const long long ms = std::llround(seconds * 1000);
  // 250 shows as "+250 ms", -100 as "-100 ms" (the minus comes from the number itself) and 0 as "0
  // ms".
  return QStringLiteral("Subtitle delay: %1%2 ms").arg(ms > 0 ? QStringLiteral("+") : QString()).arg(ms);
}

QString TTracksController::AudioText() const {
  const int current = CurrentAudio();
  if (current < 0) return QStringLiteral("No audio");
  // current is below the label count here, because CurrentAudio and AudioLabels clamp to the same
  // smaller count.
  return QStringLiteral("Audio: ") + AudioLabels().at(current);
}

QString TTracksController::SubtitleText() const {
  const TSubtitleChoice shown = CurrentSubtitle();
  switch (shown.Kind) {
    case TSubtitleChoice::Embedded:
      return QStringLiteral("Subtitles: ") + EmbeddedSubtitleLabels().at(shown.Index);
    case TSubtitleChoice::External:
      return QStringLiteral("Subtitles: ") + ExternalSubtitleLabels().at(shown.Index);
    case TSubtitleChoice::Off:
      break;
  }
  // Off here means either hidden, or shown with no valid selection; the latter reads "Subtitles
  // on" when any track exists.
  if (!FPlayer.SubtitlesVisible()) return QStringLiteral("Subtitles off");
  const bool any = EmbeddedSubtitleCount() > 0 || !ExternalSubtitleLabels().isEmpty();
  return any ? QStringLiteral("Subtitles on") : QStringLiteral("No subtitles");
}

}  // namespace velloran
