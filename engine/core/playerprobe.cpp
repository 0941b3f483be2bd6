/*
 * Forwards each probe query to the player's internals, so tests read engine state through the
 * player they hold, while the subtitle key comes from the core's static rule.
 */
#include "playerprobe.h"

#include "playercore.h"

namespace velloran {

const TAudioParams& TPlayerProbe::AudioTarget() const { return FPlayer.Internals().AudioTarget(); }
int TPlayerProbe::AudioGraphBuilds() const { return FPlayer.Internals().AudioGraphBuilds(); }
TTextSubtitles* TPlayerProbe::TextSubtitles() const { return FPlayer.Internals().TextSubtitles(); }
bool TPlayerProbe::TextSubtitlesLoaded() const { return FPlayer.Internals().TextSubtitlesLoaded(); }
bool TPlayerProbe::SeekPending() const { return FPlayer.Internals().SeekPending(); }
int TPlayerProbe::ExternalSubtitleKey(int file) { return TPlayerCore::ExternalSubtitleKey(file); }

}  // namespace velloran
