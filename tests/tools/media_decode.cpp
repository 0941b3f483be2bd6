/*
 * Decodes a media file with FFmpeg into plain in-memory results that tests compare against
 * expectations. Decoder opens and probes the input in its constructor. Run then opens a decoder
 * for the first video stream and for each audio stream, unless a stream is skipped as undecodable.
 * It feeds packets to those decoders, drains frames through Receive into KeepAudio or KeepVideo,
 * and finally flushes every decoder. Audio becomes one float vector per channel. Each video frame
 * is reduced to its timestamp, a barcode index read twice (once before and once after BGRA
 * conversion), its mean luma and its centre pixel. ToneFrequency and Peak analyse the collected
 * samples.
 */
#include "media_decode.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>

#include "avhandles.h"
#include "barcode.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/samplefmt.h>
#include <libswscale/swscale.h>
}

namespace velloran::testing {
namespace {

// Passes non-negative results through and turns any negative FFmpeg error into a runtime_error
// with its text, so any failure ends the whole decode.
int Check(int err, const std::string& what) {
  if (err < 0) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, text, sizeof text);
    throw std::runtime_error(what + ": " + text);
  }
  return err;
}

// A missing timestamp maps to 0.0; for example, ts 512 in base 1/12800 gives 0.04 s.
double Seconds(int64_t ts, AVRational base) {
  return ts == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(ts) * av_q2d(base);
}

// Planar formats keep one plane per channel, indexed by i. Packed formats interleave channels, so
// for stereo, channel 1 sample 3 is slot 7. 16-bit samples are divided by 32768 to land in [-1,
// 1); any other format throws.
float SampleAt(const AVFrame* frame, int channel, int i) {
  const auto format = static_cast<AVSampleFormat>(frame->format);
  const int channels = frame->ch_layout.nb_channels;
  const bool planar = av_sample_fmt_is_planar(format) != 0;
  const uint8_t* base = frame->extended_data[planar ? channel : 0];
  const size_t slot = planar ? static_cast<size_t>(i) : static_cast<size_t>(i * channels + channel);
  switch (format) {
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S16P: return static_cast<float>(reinterpret_cast<const int16_t*>(base)[slot]) / 32768.0f;
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_FLTP: return reinterpret_cast<const float*>(base)[slot];
    default: throw std::runtime_error("unexpected sample format");
  }
}

// Decoding state of one stream the caller wants.
struct Track {
  AVStream* stream = nullptr;
  PAVCodecContext decoder;
  DecodedAudio* audio = nullptr;  // null for the video track
};

class Decoder {
 public:
  // The frame and packet are allocated once and reused for every read. input_ takes the context
  // right after opening, so it is released if probing throws.
  Decoder(const std::string& path, const DecodeOptions& options)
      : options_(options), frame_(av_frame_alloc()), packet_(av_packet_alloc()) {
    if (!frame_ || !packet_) throw std::bad_alloc();
    AVFormatContext* ctx = nullptr;
    Check(avformat_open_input(&ctx, path.c_str(), nullptr, nullptr), "cannot open " + path);
    input_.reset(ctx);
    Check(avformat_find_stream_info(ctx, nullptr), "no stream info in " + path);
  }

  DecodedMedia Run() {
    DecodedMedia media;
    media.durationSeconds = Seconds(input_->duration, AVRational{1, AV_TIME_BASE});
    size_t audioCount = 0;
    for (unsigned i = 0; i < input_->nb_streams; ++i) {
      audioCount += input_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO ? 1 : 0;
    }
    // Reserving keeps emplace_back from reallocating, because each Track holds a pointer into this
    // vector. The count includes streams that may be skipped later, so it is an upper bound.
    media.audio.reserve(audioCount);  // tracks point into it
    for (unsigned i = 0; i < input_->nb_streams; ++i) {
      AVStream* stream = input_->streams[i];
      const AVCodecParameters* par = stream->codecpar;
      const bool wanted =
          par->codec_type == AVMEDIA_TYPE_AUDIO || (par->codec_type == AVMEDIA_TYPE_VIDEO && !media.video);
      // With skipUndecodable, a stream that has no decoder is counted and skipped. A skipped video
      // stream leaves media.video empty, so a later video stream is tried. Without the option,
      // Open throws.
      if (wanted && options_.skipUndecodable && avcodec_find_decoder(par->codec_id) == nullptr) {
        ++media.undecodableStreams;
        continue;
      }
      if (par->codec_type == AVMEDIA_TYPE_VIDEO && !media.video) {
        media.video.emplace();
        media.video->codec = par->codec_id;
        media.video->width = par->width;
        media.video->height = par->height;
        media.video->frameRate = av_q2d(stream->avg_frame_rate);
        tracks_[stream->index] = Open(stream, nullptr);
      } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
        DecodedAudio& audio = media.audio.emplace_back();
        audio.codec = par->codec_id;
        audio.sampleRate = par->sample_rate;
        audio.channels.resize(static_cast<size_t>(par->ch_layout.nb_channels));
        tracks_[stream->index] = Open(stream, &audio);
      }
    }

    // Starting far below zero means the first video packet can never flag reordering.
    double lastVideoPts = -1e9;
    for (;;) {
      const int err = av_read_frame(input_.get(), packet_.get());
      if (err == AVERROR_EOF) break;
      Check(err, "cannot read a packet");
      auto it = tracks_.find(packet_->stream_index);
      if (it != tracks_.end()) {
        // Only the video track has no audio pointer. A pts smaller than the previous one in file
        // order means packets are stored out of presentation order.
        if (it->second.audio == nullptr && packet_->pts != AV_NOPTS_VALUE) {
          const double pts = Seconds(packet_->pts, it->second.stream->time_base);
          if (pts < lastVideoPts) media.video->packetsReordered = true;
          lastVideoPts = pts;
        }
        DecodedAudio* audio = it->second.audio;
        if (audio != nullptr) ++audio->packets;
        const int sent = avcodec_send_packet(it->second.decoder.get(), packet_.get());
        // With countAudioErrors, a rejected audio packet is counted and reading goes on without
        // draining frames. Video errors, and audio errors without the option, throw.
        if (sent < 0 && audio != nullptr && options_.countAudioErrors) {
          ++audio->rejectedPackets;
        } else {
          Check(sent, "cannot decode a packet");
          Receive(it->second, media);
        }
      }
      av_packet_unref(packet_.get());
    }
    // A null packet puts each decoder into drain mode, and Receive then pulls the frames it still
    // holds, such as frames held back by B-frame reordering, until EOF.
    for (auto& [index, track] : tracks_) {
      Check(avcodec_send_packet(track.decoder.get(), nullptr), "cannot flush a decoder");
      Receive(track, media);
    }
    return media;
  }

 private:
  Track Open(AVStream* stream, DecodedAudio* audio) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr) throw std::runtime_error("no decoder for a stream");
    Track track;
    track.stream = stream;
    track.audio = audio;
    track.decoder.reset(avcodec_alloc_context3(codec));
    if (!track.decoder) throw std::bad_alloc();
    Check(avcodec_parameters_to_context(track.decoder.get(), stream->codecpar), "bad codec parameters");
    // Sets the packet time base, so the best_effort_timestamp of each frame is in the stream time
    // base that Seconds converts with.
    track.decoder->pkt_timebase = stream->time_base;
    Check(avcodec_open2(track.decoder.get(), codec, nullptr), "cannot open a decoder");
    return track;
  }

  void Receive(Track& track, DecodedMedia& media) {
    for (;;) {
      const int err = avcodec_receive_frame(track.decoder.get(), frame_.get());
      // EAGAIN means the decoder needs more input; EOF means a flushed decoder is empty.
      if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
      if (err < 0 && track.audio != nullptr && options_.countAudioErrors) {
        ++track.audio->rejectedPackets;
        return;
      }
      Check(err, "cannot receive a frame");
      if (track.audio != nullptr) {
        KeepAudio(track, *track.audio);
      } else {
        KeepVideo(track, *media.video);
      }
      // The frame is unreferenced before it is reused for the next receive.
      av_frame_unref(frame_.get());
    }
  }

  void KeepAudio(const Track& track, DecodedAudio& audio) {
    // firstSeconds is taken from the first frame kept, while channel 0 is still empty.
    if (audio.channels.empty() || audio.channels.front().empty()) {
      audio.firstSeconds = Seconds(frame_->best_effort_timestamp, track.stream->time_base);
    }
    const int channels = frame_->ch_layout.nb_channels;
    // The channel count is fixed when the stream is opened, and a frame with another count throws
    // rather than misaligning the vectors.
    if (channels != static_cast<int>(audio.channels.size())) throw std::runtime_error("channel count changed");
    for (int c = 0; c < channels; ++c) {
      auto& out = audio.channels[static_cast<size_t>(c)];
      for (int i = 0; i < frame_->nb_samples; ++i) out.push_back(SampleAt(frame_.get(), c, i));
    }
  }

  void KeepVideo(const Track& track, DecodedVideo& video) {
    DecodedVideoFrame out;
    out.seconds = Seconds(frame_->best_effort_timestamp, track.stream->time_base);
    // The barcode is read from the decoded Y plane, before any conversion.
    out.indexY = barcode::ReadIndexY(frame_->data[0], frame_->linesize[0], frame_->width, frame_->height);

    // Convert the way the engine does and read again.
    const int width = frame_->width;
    const int height = frame_->height;
    // The cached context is reused while the size and format stay the same; release and reset hand
    // ownership through the call.
    sws_.reset(sws_getCachedContext(sws_.release(), width, height, static_cast<AVPixelFormat>(frame_->format), width,
                                    height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!sws_) throw std::runtime_error("cannot convert to BGRA");
    // The scaler's vector code writes whole blocks: rows aligned and some slack after the last.
    constexpr int kAlign = 64;
    // Rounds the row size up to a multiple of 64: width 320 gives 1280 bytes unchanged, while
    // width 100 gives 400 rounded to 448.
    const int stride = (width * 4 + kAlign - 1) / kAlign * kAlign;
    bgra_.assign(static_cast<size_t>(stride) * static_cast<size_t>(height) + kAlign, 0);
    uint8_t* dst[4] = {bgra_.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {stride, 0, 0, 0};
    sws_scale(sws_.get(), frame_->data, frame_->linesize, 0, height, dst, dstStride);
    out.indexBGRA = barcode::ReadIndexBGRA(bgra_.data(), stride, width, height);
    // The barcode band is left out of the mean when the frame is taller than the band; otherwise
    // every row counts.
    const int top = height > barcode::kBandHeight ? barcode::kBandHeight : 0;
    double sum = 0;
    for (int y = top; y < height; ++y) {
      const uint8_t* row = bgra_.data() + static_cast<ptrdiff_t>(y) * stride;
      // BT.601 luma weights, applied to the B, G and R bytes at offsets 0, 1 and 2.
      for (int x = 0; x < width; ++x) sum += 0.114 * row[4 * x] + 0.587 * row[4 * x + 1] + 0.299 * row[4 * x + 2];
    }
    out.meanLuma = sum / (static_cast<double>(width) * (height - top));
    // For a 320x240 frame this is row 120, column 160.
    const uint8_t* centre = bgra_.data() + static_cast<ptrdiff_t>(height / 2) * stride + 4 * (width / 2);
    std::copy(centre, centre + 4, out.centreBGRA.begin());
    video.frames.push_back(out);
  }

  DecodeOptions options_;
  PAVInput input_;
  PAVFrame frame_;
  PAVPacket packet_;
  // Kept across frames, so getCachedContext can reuse it.
  PSwsContext sws_;
  std::vector<uint8_t> bgra_;
  // Keyed by stream index, so each packet finds its track by stream_index.
  std::map<int, Track> tracks_;
};

}  // namespace

// A fresh Decoder per call, so no state carries over between files.
DecodedMedia DecodeMedia(const std::string& path, const DecodeOptions& options) { return Decoder(path, options).Run(); }

// Counts negative-to-non-negative crossings, leaving out the first and last tenth of the samples.
// It divides the whole cycles between the first and last crossing by the samples they span. For a
// 440 Hz tone at 44100 Hz, 100 crossings span about 9922 samples, and 99 × 44100 / 9922 gives
// about 440.
double ToneFrequency(const std::vector<float>& samples, int sampleRate) {
  const size_t begin = samples.size() / 10;
  const size_t end = samples.size() - samples.size() / 10;
  size_t first = 0;
  size_t last = 0;
  int crossings = 0;
  for (size_t i = begin + 1; i < end; ++i) {
    if (samples[i - 1] < 0 && samples[i] >= 0) {
      if (crossings == 0) first = i;
      last = i;
      ++crossings;
    }
  }
  // Fewer than two crossings give no full cycle, so the result is 0, which also avoids dividing by
  // zero.
  if (crossings < 2) return 0;
  return (crossings - 1) * static_cast<double>(sampleRate) / static_cast<double>(last - first);
}

// Largest absolute sample; an empty vector gives 0.
float Peak(const std::vector<float>& samples) {
  float peak = 0;
  for (float s : samples) peak = std::max(peak, std::fabs(s));
  return peak;
}

}  // namespace velloran::testing
