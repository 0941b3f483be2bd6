#pragma once
// What the capture devices share: a live stream with microsecond timestamps.
extern "C" {
#include <libavformat/avformat.h>
}

namespace velloran {

// The frame rate capture streams announce ("ntsc").
inline constexpr AVRational kCaptureFrameRate{30000, 1001};

// Adds a stream with 64-bit timestamps in microseconds and marks ic as a live source
// (no duration, no start time). Null when FFmpeg cannot create the stream.
AVStream* NewLiveStream(AVFormatContext* ic);

// Stamps a captured packet of stream 0 with the wall clock in microseconds.
void StampLivePacket(AVPacket* pkt);

// True when the player behind ic asks the current operation to stop.
bool Interrupted(const AVFormatContext* ic);

}  // namespace velloran
