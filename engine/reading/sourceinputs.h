#pragma once
// The engine's tables of its own input devices and URL protocols.
//
// A device (selected by the player's InputFormat) builds the streams of a format
// context itself and produces packets where the demuxer would. A protocol
// (selected by a URL prefix such as "stream:") supplies the I/O context that
// FFmpeg's demuxer reads through. Both are registered by name, normally from a
// registration step of the media libraries (AddRegistrationStep).
#include <functional>
#include <memory>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

namespace velloran {

class IInputDevice {
 public:
  virtual ~IInputDevice() = default;
  // Adds the streams to ic (avformat_new_stream, complete codec parameters, time bases).
  // `movie` is the player's movie text. Returns 0 or a negative FFmpeg error code.
  virtual int ReadHeader(AVFormatContext* ic, const std::string& movie) = 0;
  // One packet for one of ic's streams; a negative FFmpeg error code at the end or on failure.
  virtual int ReadPacket(AVFormatContext* ic, AVPacket* pkt) = 0;
};

using TInputDeviceFactory = std::function<std::unique_ptr<IInputDevice>()>;

// An I/O context opened for a URL, with what releases it.
struct TCustomIO {
  AVIOContext* Context = nullptr;
  std::function<void(AVIOContext*)> Release;
  // The FFmpeg I/O context behind Context whose protocol answers option queries (ICY
  // metadata and the like), or null when there is none. Owned by Context.
  AVIOContext* OptionsContext = nullptr;
};
// Opens url (with its prefix) for reading; returns 0 or a negative FFmpeg error code.
// `options` holds the player's format options: an opener that opens an inner URL hands them
// to it and leaves in the dictionary only what the inner protocol did not take.
using TProtocolOpener =
    std::function<int(const std::string& url, const AVIOInterruptCB& interrupt, AVDictionary** options, TCustomIO& io)>;

void RegisterInputDevice(const std::string& name, TInputDeviceFactory factory);
void UnregisterInputDevice(const std::string& name);
// Null when no device has that name.
std::unique_ptr<IInputDevice> CreateInputDevice(const std::string& name);

// prefix without the colon, e.g. "stream".
void RegisterProtocol(const std::string& prefix, TProtocolOpener opener);
void UnregisterProtocol(const std::string& prefix);
// The opener whose prefix (followed by ':') starts url, or null.
TProtocolOpener FindProtocol(const std::string& url);

}  // namespace velloran
