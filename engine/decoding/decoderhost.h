#pragma once
// What a decoder needs from the player it decodes for.
namespace velloran {

class THostLoop;

class IDecoderHost {
 public:
  virtual ~IDecoderHost() = default;
  // A decoder of pictures or sound took the end-of-file marker (decoding thread).
  virtual void SetPlaybackFinished() = 0;
  // Stopping a decoder from the UI thread serves the UI work its thread waits for.
  virtual THostLoop& HostLoop() const = 0;
};

}  // namespace velloran
