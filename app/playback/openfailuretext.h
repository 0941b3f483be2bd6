#pragma once
// The notice a failed open shows: the engine's prefix, then why in plain words, then the
// library's own words.
#include <QString>

#include "openfailure.h"

namespace velloran {

// "Failed to open the file:Can not open file /a/b.mp4: it is not a media file." and the
// detail on a line of its own.
QString OpenFailureNotice(const TAVOpenFailure& failure);
// Why, in plain words, without the source: "it is not a media file", "the server refused
// access (403)"; empty for a cause none can be given for.
QString OpenFailureReason(const TAVOpenFailure& failure);

}  // namespace velloran
