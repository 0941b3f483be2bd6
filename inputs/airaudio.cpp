/*
 * An input device that reads ALAC packets which the host pushes into a packet queue. ReadHeader
 * parses the movie text, checks payload type, bit depth and ranges, finds the queue in AirQueues
 * by key and describes one live audio stream whose extra data is the cookie built by
 * AlacMagicCookie. ReadPacket then takes packets from that queue one by one, skipping those
 * without audio. RegisterAirAudioDevice makes the device available under "air".
 */
#include "airaudio.h"

#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/mem.h>
}

#include "livestream.h"
#include "sourceinputs.h"

namespace velloran {

namespace {
constexpr uint32_t kAlacPayloadType = 96;
constexpr uint32_t kMaxAlacChannels = 8;
// How often an empty queue is looked at again while the player may ask to stop.
constexpr auto kQueuePollInterval = std::chrono::milliseconds(2);

class TAirAudio : public IInputDevice {
 public:
  int ReadHeader(AVFormatContext* ic, const std::string& movie) override {
    const std::optional<TAirFormat> format = ParseAirFormat(movie);
    if (!format) return AVERROR(EINVAL);
    if (format->PayloadType() != kAlacPayloadType) return AVERROR(EINVAL);
    AVSampleFormat sampleFormat;
    // 24-bit audio is decoded into 32-bit samples, as is 32-bit; any other depth is refused.
    switch (format->BitDepth()) {
      case 8: sampleFormat = AV_SAMPLE_FMT_U8; break;
      case 16: sampleFormat = AV_SAMPLE_FMT_S16; break;
      case 24:
      case 32: sampleFormat = AV_SAMPLE_FMT_S32; break;
      default: return -1;
    }
    // These bounds keep the int casts below in range and the channel count within 1..8.
    if (format->Channels() < 1 || format->Channels() > kMaxAlacChannels || format->SampleRate() < 1 ||
        format->SampleRate() > INT32_MAX || format->FrameLength() < 1 || format->FrameLength() > INT32_MAX)
      return AVERROR(EINVAL);
    // Holding the queue by shared pointer keeps it alive for this device even if the host removes
    // it from the registry.
    FQueue = AirQueues().Find(format->QueueKey);
    if (!FQueue) return AVERROR(ENOENT);

    AVStream* st = NewLiveStream(ic);
    if (st == nullptr) return AVERROR(ENOMEM);
    AVCodecParameters* par = st->codecpar;
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = AV_CODEC_ID_ALAC;
    par->sample_rate = static_cast<int>(format->SampleRate());
    av_channel_layout_default(&par->ch_layout, static_cast<int>(format->Channels()));
    par->format = sampleFormat;
    par->frame_size = static_cast<int>(format->FrameLength());
    par->bits_per_raw_sample = static_cast<int>(format->BitDepth());

    const std::array<uint8_t, 36> cookie = AlacMagicCookie(*format);
    // av_mallocz zeroes the padding that FFmpeg requires after extra data.
    par->extradata = static_cast<uint8_t*>(av_mallocz(cookie.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (par->extradata == nullptr) return AVERROR(ENOMEM);
    std::memcpy(par->extradata, cookie.data(), cookie.size());
    par->extradata_size = static_cast<int>(cookie.size());
    return 0;
  }

  // Waits for the host's next packet. The queue's blocking get would outlast a closing
  // player, so an empty queue is polled while the player's interrupt is checked.
  int ReadPacket(AVFormatContext* ic, AVPacket* pkt) override {
    // Drops anything left in the packet by an earlier call.
    av_packet_unref(pkt);
    for (;;) {
      if (FQueue->AbortRequest()) return -1;
      // A positive result means pkt now holds a packet taken from the queue.
      if (FQueue->Get(pkt, 0, nullptr) > 0) {
        // Markers and empty packets of the host's queue carry no audio.
        if (FQueue->IsMarker(pkt) || pkt->size <= 0) {
          av_packet_unref(pkt);
          continue;
        }
        StampLivePacket(pkt);
        return pkt->size;
      }
      if (Interrupted(ic)) return AVERROR_EXIT;
      std::this_thread::sleep_for(kQueuePollInterval);
    }
  }

 private:
  std::shared_ptr<TAVPacketQueue> FQueue;
};

// Digits only, no sign or spaces. Ten digits at most keep the 64-bit sum from overflowing;
// "4294967296" passes that check but is refused as above UINT32_MAX.
bool ParseUnsigned(const std::string& token, uint32_t& value) {
  if (token.empty() || token.size() > 10) return false;
  uint64_t result = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + static_cast<uint64_t>(c - '0');
  }
  if (result > UINT32_MAX) return false;
  value = static_cast<uint32_t>(result);
  return true;
}
}  // namespace

THostRegistry<TAVPacketQueue>& AirQueues() {
  static THostRegistry<TAVPacketQueue> registry;
  return registry;
}

std::optional<TAirFormat> ParseAirFormat(const std::string& movie) {
  std::istringstream in(movie);
  TAirFormat format;
  std::string token;
  for (uint32_t& number : format.Numbers)
    if (!(in >> token) || !ParseUnsigned(token, number)) return std::nullopt;
  if (!(in >> token)) return std::nullopt;
  const std::optional<int> key = ParseHostKey(token);
  // Any token after the key makes the whole text invalid.
  if (!key || (in >> token)) return std::nullopt;
  format.QueueKey = *key;
  return format;
}

std::array<uint8_t, 36> AlacMagicCookie(const TAirFormat& format) {
  std::array<uint8_t, 36> cookie{};
  uint8_t* p = cookie.data();
  // Layout: size 36, "alac", zero, frame length at 12, version, bit depth, three rice values,
  // channels, max run at 22, then numbers 9 and 10 at 24 and 28, and the sample rate at 32.
  AV_WB32(p + 0, 36);
  std::memcpy(p + 4, "alac", 4);
  AV_WB32(p + 8, 0);
  AV_WB32(p + 12, format.FrameLength());
  p[16] = 0;  // compatible version
  p[17] = static_cast<uint8_t>(format.BitDepth());
  // Only the low byte of each rice value is kept.
  p[18] = static_cast<uint8_t>(format.Numbers[4]);  // rice history mult
  p[19] = static_cast<uint8_t>(format.Numbers[5]);  // rice initial history
  p[20] = static_cast<uint8_t>(format.Numbers[6]);  // rice parameter limit
  p[21] = static_cast<uint8_t>(format.Channels());
  AV_WB16(p + 22, 0);  // maximum run
  AV_WB32(p + 24, format.Numbers[9]);
  AV_WB32(p + 28, format.Numbers[10]);
  AV_WB32(p + 32, format.SampleRate());
  return cookie;
}

void RegisterAirAudioDevice() {
  RegisterInputDevice("air", [] { return std::make_unique<TAirAudio>(); });
}

}  // namespace velloran
