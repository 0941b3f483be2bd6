#include "content.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "avhandles.h"

namespace velloran::bench {

namespace {

void Check(int ret, const char* what) {
  if (ret >= 0) return;
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(ret, text, sizeof text);
  throw std::runtime_error(std::string(what) + ": " + text);
}

// One stream's decoder, counting what it gives into `content`.
class TStreamDecoder {
 public:
  TStreamDecoder(AVFormatContext* ic, AVStream* st, const AVCodec* codec, double zero, TStreamContent& content)
      : FTimeBase(st->time_base), FFrameRate(av_guess_frame_rate(ic, st, nullptr)), FZero(zero), FContent(content) {
    FContext.reset(avcodec_alloc_context3(codec));
    Check(avcodec_parameters_to_context(FContext.get(), st->codecpar), "codec parameters");
    FContext->pkt_timebase = st->time_base;
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "threads", "auto", 0);
    const int opened = avcodec_open2(FContext.get(), codec, &opts);
    av_dict_free(&opts);
    Check(opened, "open decoder");
  }

  // A packet of this stream, or null to drain the decoder at the end.
  void Decode(const AVPacket* pkt) {
    // A damaged packet is passed over as the player passes over it; the frames after it count.
    if (avcodec_send_packet(FContext.get(), pkt) < 0 && pkt == nullptr) return;
    while (avcodec_receive_frame(FContext.get(), FFrame.get()) >= 0) {
      Take(*FFrame);
      av_frame_unref(FFrame.get());
    }
  }

 private:
  void Take(const AVFrame& frame) {
    ++FContent.Frames;
    FContent.Total += Length(frame);
    if (frame.best_effort_timestamp == AV_NOPTS_VALUE) return;
    const double start = static_cast<double>(frame.best_effort_timestamp) * av_q2d(FTimeBase) - FZero;
    FContent.End = std::max(FContent.End, start + Duration(frame));
  }

  // How long a frame lasts by its own times: its packet's duration, else its samples or one
  // frame at the frame rate.
  double Duration(const AVFrame& frame) const {
    if (frame.pkt_duration > 0) return static_cast<double>(frame.pkt_duration) * av_q2d(FTimeBase);
    return Length(frame);
  }

  // How long a frame lasts whatever the times say: sound by its samples, a picture by the
  // stream's frame rate (its packet's duration when the rate is unknown).
  double Length(const AVFrame& frame) const {
    if (frame.sample_rate > 0) return static_cast<double>(frame.nb_samples) / frame.sample_rate;
    if (FFrameRate.num > 0 && FFrameRate.den > 0) return av_q2d(av_inv_q(FFrameRate));
    return static_cast<double>(std::max<int64_t>(frame.pkt_duration, 0)) * av_q2d(FTimeBase);
  }

  AVRational FTimeBase;
  AVRational FFrameRate;
  double FZero;
  TStreamContent& FContent;
  PAVCodecContext FContext;
  PAVFrame FFrame{av_frame_alloc()};
};

// A decoder for every video and audio stream that has one that opens, counting into `info`.
std::vector<std::unique_ptr<TStreamDecoder>> OpenDecoders(AVFormatContext* ic, TContentInfo& info) {
  std::vector<std::unique_ptr<TStreamDecoder>> decoders(ic->nb_streams);
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    AVStream* st = ic->streams[i];
    const AVMediaType type = st->codecpar->codec_type;
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if ((type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) || codec == nullptr) continue;
    const auto index = static_cast<int>(i);
    try {
      decoders[i] = std::make_unique<TStreamDecoder>(ic, st, codec, info.Zero, info.Streams[index]);
    } catch (const std::runtime_error&) {
      info.Streams.erase(index);  // a decoder that does not open: the stream can not play
    }
  }
  return decoders;
}

}  // namespace

int TContentInfo::Frames(int index) const {
  const auto found = Streams.find(index);
  return found == Streams.end() ? 0 : found->second.Frames;
}

double TContentInfo::End(int index) const {
  const auto found = Streams.find(index);
  return found == Streams.end() ? -1 : found->second.End;
}

double TContentInfo::Total(int index) const {
  const auto found = Streams.find(index);
  return found == Streams.end() ? -1 : found->second.Total;
}

double TContentInfo::Seconds(int videoIndex, int audioIndex) const {
  return std::max(End(videoIndex), End(audioIndex));
}

TContentInfo DecodeContent(const std::string& path) {
  AVFormatContext* raw = nullptr;
  Check(avformat_open_input(&raw, path.c_str(), nullptr, nullptr), "open");
  PAVInput ic(raw);
  Check(avformat_find_stream_info(ic.get(), nullptr), "stream info");
  TContentInfo info;
  if (ic->start_time != AV_NOPTS_VALUE) info.Zero = static_cast<double>(ic->start_time) / AV_TIME_BASE;
  if (ic->duration != AV_NOPTS_VALUE) info.HeaderDuration = static_cast<double>(ic->duration) / AV_TIME_BASE;

  const auto decoders = OpenDecoders(ic.get(), info);
  PAVPacket pkt(av_packet_alloc());
  // A cut-off file reports its end for each sample listed past the cut, between good packets:
  // only a long run of such reports is the end.
  constexpr int kEndReportsInARow = 10000;
  for (int ends = 0; ends < kEndReportsInARow;) {
    const int ret = av_read_frame(ic.get(), pkt.get());
    if (ret == AVERROR_EOF) {
      ++ends;
      continue;
    }
    if (ret < 0) break;
    ends = 0;
    // An empty packet carries no picture or sound (and would read as the end to a decoder).
    const auto index = static_cast<size_t>(pkt->stream_index);
    if (pkt->size > 0 && index < decoders.size() && decoders[index]) decoders[index]->Decode(pkt.get());
    av_packet_unref(pkt.get());
  }
  for (const auto& decoder : decoders)
    if (decoder) decoder->Decode(nullptr);
  return info;
}

}  // namespace velloran::bench
