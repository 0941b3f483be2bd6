#pragma once
// The facts of one stream found at open.
extern "C" {
#include <libavformat/avformat.h>
}

#include "trackfacts.h"

namespace velloran {

// The track facts of st at position in its kind's list; playable when a decoder is known.
TAVTrack DescribeStream(const AVStream* st, int position);

}  // namespace velloran
