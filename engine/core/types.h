#pragma once
// Engine-wide enumerations, event types, the view interface and the width rule.
#include <cstdint>
#include <functional>
#include <string>

extern "C" {
#include <libavutil/frame.h>
}

namespace velloran {

class TAVPlayer;

// smKeyFrame shows the key frame at or before the target (one ahead of the position a
// forward seek leaves: within the group playing it lands exactly); smAnyFrame lets the
// demuxer stop on any frame; smExact decodes from the key frame before the target and
// shows the first picture at or after it, the sound starting there too.
enum class TAVSeekMode { smKeyFrame, smAnyFrame, smExact };
enum class TAVSeekPositionMode { spDefault, spForwardRequest, spBackwardRequest };
enum class TAVClock { clAudio, clVideo, clExternal };

using TNotifyEvent = std::function<void(TAVPlayer* Sender)>;
using TAVLogEvent = std::function<void(TAVPlayer* Sender, int level, const std::string& Log)>;
using TAVErrorEvent = std::function<void(TAVPlayer* Sender, const std::string& Error)>;
using TAVOnAudioBufferEvent = std::function<void(TAVPlayer* Sender, uint8_t* AudioBuf, int DataSize)>;
using TVideoDisplayEvent = std::function<void(TAVPlayer* Sender, AVFrame* AFrame)>;

// A size in pixels; {0, 0} stands for "no limit" where it bounds pictures.
struct TDisplaySize {
  int Width = 0;
  int Height = 0;
  bool Unlimited() const { return Width <= 0 || Height <= 0; }
  friend bool operator==(const TDisplaySize&, const TDisplaySize&) = default;
};

// What a player drives on each view; every call arrives on the UI thread.
class IAVView {
 public:
  virtual ~IAVView() = default;
  // A BGRA picture lent for the duration of the call. Its size may differ from the last
  // SetVideoSize (pictures scaled for the views' hints), its sample aspect ratio is its own.
  virtual void ShowFrame(AVFrame* frame) = 0;
  // The largest picture worth handing to this view at its present size, in device pixels;
  // unlimited (the default) asks for pictures at their natural size. A view whose hint
  // changed tells its player (TAVPlayer::DisplaySizeHintChanged).
  virtual TDisplaySize DisplaySizeHint() const { return {}; }
  virtual void SetVideoSize(int width, int height) = 0;
  virtual void Clear(uint32_t argb) = 0;
};

// Nearest multiple of 16 (halves up), at least 16.
constexpr int AlignedWidth(int width) {
  const int aligned = (width + 8) & ~15;
  return aligned < 16 ? 16 : aligned;
}

constexpr uint32_t kOpaqueBlack = 0xFF000000u;

}  // namespace velloran
