#pragma once
// Facts about one track of the open source, handed out by value.
#include <string>
#include <vector>

namespace velloran {

enum class TStreamKind { Video, Audio, Subtitle };
inline constexpr int kStreamKindCount = 3;

struct TAVTrack {
  int Position = -1;     // in its kind's list; stays the same while the source is open
  int StreamIndex = -1;  // the container's stream index
  std::string Language;  // the "language" tag as the container has it ("eng"), empty when none
  std::string Title;     // the "title" tag, empty when none
  bool Default = false;  // flagged default by the container
  // A decoder takes it. A track that failed to open is listed on as not playable.
  bool Playable = true;
  std::string CodecName;             // the decoder's name; empty when there is none
  int Channels = 0, SampleRate = 0;  // audio
  int Width = 0, Height = 0;         // video
  bool AttachedPicture = false;      // a cover picture, not a moving one
  std::vector<std::string> Metas;    // every tag as "key=value"
};

// A picture the container carries (a cover): its bytes as stored and the codec's name ("png").
struct TAVAttachedPicture {
  std::string Data;
  std::string CodecName;
};

}  // namespace velloran
