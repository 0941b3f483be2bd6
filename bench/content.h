#pragma once
// What a local file holds, by decoding it whole: each stream's pictures or sound and where they
// end, the yardstick playback_bench holds what was shown and heard against.
#include <map>
#include <string>

namespace velloran::bench {

struct TStreamContent {
  int Frames = 0;    // pictures or sound frames the decoder gives, its delayed ones included
  double End = -1;   // end of the latest one (its time plus its duration); negative without times
  double Total = 0;  // their lengths added up, whatever the times say (restarts, holes): samples
                     // over the rate for sound, pictures over the frame rate
};

// Times are in seconds from the container's start time, the zero of the player's Position.
struct TContentInfo {
  double Zero = 0;                        // the container's start time
  double HeaderDuration = -1;             // the container's own Duration; negative when it has none
  std::map<int, TStreamContent> Streams;  // every video and audio stream, by its index in the file

  // Frames of the stream at `index`; 0 for a stream not there (-1: none played).
  int Frames(int index) const;
  // Where the stream at `index` ends, and its frames' lengths added up; negative for a stream
  // not there.
  double End(int index) const;
  double Total(int index) const;
  // The content's length as it plays with these streams: where its last picture or sound ends.
  double Seconds(int videoIndex, int audioIndex) const;
};

// Decodes every video and audio stream of a local file that has a decoder. Throws
// std::runtime_error when the file can not be opened.
TContentInfo DecodeContent(const std::string& path);

}  // namespace velloran::bench
