#pragma once
// Labels of audio and subtitle tracks, made from a stream's metadata or a subtitle file's
// name: "English — Director's commentary", "English", "Director's commentary", "Track 2".
#include <QString>

#include <string>
#include <vector>

#include "trackfacts.h"

namespace velloran {

// The English name of an ISO 639-1 or 639-2 code ("eng", "fre", "de", "pt-BR"); empty for an
// empty or undetermined ("und") code; an unknown code as given.
QString LanguageName(const QString& code);
// The value of the first "key=value" line whose key is key (any case); empty when none.
QString MetaValue(const std::vector<std::string>& metas, const char* key);
// A stream's label from its "language" and "title" lines; position is its 0-based place in
// its kind's list and names an untagged stream ("Track 2").
QString StreamLabel(const std::vector<std::string>& metas, int position);
// A track's label the same way, from its facts; one that can not be played says so.
QString TrackLabel(const TAVTrack& track);
// An external subtitle file's label: its file name, prefixed by the language when the name
// carries a known code before the extension ("English — movie.en.srt").
QString ExternalSubtitleLabel(const QString& path);

}  // namespace velloran
