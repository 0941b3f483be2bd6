#pragma once
// Rewrites container fields of a file a muxer wrote, for timings no muxer
// writes. Each works on the whole file in memory and throws when the bytes are
// not laid out as the check it relies on expects.
#include <cstdint>
#include <string>

#include "clips.h"

namespace velloran::fixtures {

// Ogg: the Vorbis stream's granules and segment tables are rewritten as `lie`
// describes (see VorbisLieSpec); every other page is kept byte for byte. The
// muxer must have put each audio packet on a page of its own.
void PatchOggVorbisTimes(std::string& bytes, const VorbisLieSpec& lie);

// Matroska: every cluster from restartMs on is moved back by restartMs, with the
// cue points into it; the segment's duration becomes headerDurationMs when > 0.
// Throws unless every cluster lies wholly before or wholly after restartMs.
void PatchMatroskaTimes(std::string& bytes, int64_t restartMs, int64_t headerDurationMs);

// Matroska: the AAC configuration (CodecPrivate) of the audioTrack-th audio track names object
// type 0.
void SpoilMatroskaAudioConfig(std::string& bytes, int audioTrack);

// ASF: the file properties' play and send durations say headerDurationMs.
void PatchAsfDuration(std::string& bytes, int64_t headerDurationMs);

}  // namespace velloran::fixtures
