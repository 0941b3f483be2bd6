/*
 * MediaWriter builds a file through libavformat in a fixed order: the constructor creates the
 * muxer, the Add methods create streams, Begin opens the output and writes the header, the Send
 * methods feed frames or packets, and Finish flushes and writes the trailer. Encoded streams get
 * an opened encoder, while opaque and attachment streams get only codec parameters. Every packet
 * passes through the one shared packet_ and WritePacket, which damages it on request, applies
 * duration overrides and rescales its times. WritePacket then writes the packet interleaved, or,
 * after WriteInRuns, holds it until Finish sorts the held packets into time periods.
 */
#include "writer.h"

#include <fstream>
#include <iterator>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

namespace velloran::fixtures {

// packet_ is allocated once and reused for every packet this writer produces.
MediaWriter::MediaWriter(const std::string& path, const std::string& format) : path_(path), packet_(av_packet_alloc()) {
  if (!packet_) throw std::bad_alloc();
  AVFormatContext* ctx = nullptr;
  Check(avformat_alloc_output_context2(&ctx, nullptr, format.c_str(), path.c_str()),
        "cannot create a " + format + " muxer");
  output_.reset(ctx);
  // Keeps library versions and random ids out of the file.
  output_->flags |= AVFMT_FLAG_BITEXACT;
}

MediaWriter::~MediaWriter() = default;

MediaWriter::Stream& MediaWriter::Add(const AVCodec* codec) {
  if (begun_) throw std::logic_error("streams must be added before Begin()");
  Stream s;
  s.stream = avformat_new_stream(output_.get(), nullptr);
  if (s.stream == nullptr) throw std::bad_alloc();
  // A null codec gives a stream with no encoder, as AddOpaqueAudio and AddAttachment need;
  // EncoderOf throws for such streams.
  if (codec == nullptr) {
    streams_.push_back(std::move(s));
    return streams_.back();
  }
  s.encoder.reset(avcodec_alloc_context3(codec));
  if (!s.encoder) throw std::bad_alloc();
  s.encoder->flags |= AV_CODEC_FLAG_BITEXACT;
  // The flag must be set before the encoder opens, so that muxers wanting global headers find the
  // codec headers in extradata.
  if ((output_->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
    s.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  streams_.push_back(std::move(s));
  return streams_.back();
}

void MediaWriter::Open(Stream& s, Dictionary& options, const std::string& codecName) {
  // avcodec_open2 removes the options it used from the dictionary, so any key still present was
  // not recognised and becomes an error instead of being ignored.
  Check(avcodec_open2(s.encoder.get(), s.encoder->codec, options.Address()), "cannot open encoder " + codecName);
  if (const std::string unused = options.Keys(); !unused.empty()) {
    throw std::runtime_error("encoder " + codecName + " does not take: " + unused);
  }
  Check(avcodec_parameters_from_context(s.stream->codecpar, s.encoder.get()), "cannot copy parameters of " + codecName);
  // The muxer may change the stream's time base when the header is written. timeBase keeps the
  // encoder's base, so WritePacket can rescale from it.
  s.stream->time_base = s.encoder->time_base;
  s.timeBase = s.encoder->time_base;
}

// EncoderOf checks the index and the presence of an encoder before the unchecked indexing.
MediaWriter::Stream& MediaWriter::Encoded(int stream) {
  EncoderOf(stream);
  return streams_[static_cast<size_t>(stream)];
}

AVCodecContext* MediaWriter::EncoderOf(int stream) const {
  AVCodecContext* enc = streams_.at(static_cast<size_t>(stream)).encoder.get();
  if (enc == nullptr) throw std::logic_error("stream has no encoder");
  return enc;
}

int MediaWriter::AddVideo(const VideoSpec& spec) {
  const AVCodec* codec = avcodec_find_encoder_by_name(spec.codec.c_str());
  if (codec == nullptr) throw std::runtime_error("no video encoder " + spec.codec);
  Stream& s = Add(codec);
  AVCodecContext* enc = s.encoder.get();
  enc->width = spec.width;
  enc->height = spec.height;
  enc->pix_fmt = AV_PIX_FMT_YUV420P;
  if (spec.fullRange) enc->color_range = AVCOL_RANGE_JPEG;
  // The time base is one tick per frame period: fpsNum/fpsDen of 30000/1001 gives ticks of
  // 1001/30000 s.
  enc->time_base = AVRational{spec.fpsDen, spec.fpsNum};
  // At a variable rate fps is the tick rate, no frame rate to announce.
  if (spec.frameTicks.empty()) enc->framerate = AVRational{spec.fpsNum, spec.fpsDen};
  enc->sample_aspect_ratio = AVRational{spec.sarNum, spec.sarDen};
  enc->gop_size = spec.gop;
  if (spec.maxBFrames >= 0) enc->max_b_frames = spec.maxBFrames;
  if (spec.bitRate > 0) enc->bit_rate = spec.bitRate;
  if (spec.qscale > 0) {
    enc->flags |= AV_CODEC_FLAG_QSCALE;
    // global_quality is in lambda units; fixedQuality keeps it so that Send can stamp it on each
    // frame.
    enc->global_quality = FF_QP2LAMBDA * spec.qscale;
    s.fixedQuality = enc->global_quality;
  }
  // One encoder thread: x264's output otherwise depends on the thread count.
  enc->thread_count = 1;

  Dictionary options;
  for (const auto& [key, value] : spec.options) options.Set(key, value);
  Open(s, options, spec.codec);
  // Read after opening; at a variable rate framerate was never set, so no average rate is
  // announced.
  s.stream->avg_frame_rate = enc->framerate;
  s.stream->sample_aspect_ratio = enc->sample_aspect_ratio;
  return static_cast<int>(streams_.size()) - 1;
}

int MediaWriter::AddAudio(const AudioSpec& spec) {
  const AVCodec* codec = avcodec_find_encoder_by_name(spec.codec.c_str());
  if (codec == nullptr) throw std::runtime_error("no audio encoder " + spec.codec);
  if (codec->sample_fmts == nullptr) throw std::runtime_error(spec.codec + " lists no sample format");
  Stream& s = Add(codec);
  AVCodecContext* enc = s.encoder.get();
  // The encoder's first listed sample format is taken, and NewAudioFrame builds frames in that
  // format.
  enc->sample_fmt = codec->sample_fmts[0];
  enc->sample_rate = spec.sampleRate;
  if (spec.layout.empty()) {
    av_channel_layout_default(&enc->ch_layout, spec.channels);
  } else {
    Check(av_channel_layout_from_string(&enc->ch_layout, spec.layout.c_str()), "bad channel layout " + spec.layout);
    // A named layout must agree with the requested count; an empty one takes the default layout
    // for that count.
    if (enc->ch_layout.nb_channels != spec.channels) {
      throw std::runtime_error("layout " + spec.layout + " does not have " + std::to_string(spec.channels) +
                               " channels");
    }
  }
  // One tick per sample, so audio pts counts samples.
  enc->time_base = AVRational{1, spec.sampleRate};
  if (spec.bitRate > 0) enc->bit_rate = spec.bitRate;
  enc->thread_count = 1;
  // Read by WritePacket, which overwrites packet bytes for streams marked this way.
  s.damage = spec.damaged;

  Dictionary options;
  Open(s, options, spec.codec);
  return static_cast<int>(streams_.size()) - 1;
}

int MediaWriter::AddSubtitle(const SubtitleSpec& spec, int width, int height) {
  const AVCodec* codec = avcodec_find_encoder_by_name(spec.codec.c_str());
  if (codec == nullptr) throw std::runtime_error("no subtitle encoder " + spec.codec);
  Stream& s = Add(codec);
  // Milliseconds, matching the startMs pts that SendSubtitle puts on its packets.
  s.encoder->time_base = AVRational{1, 1000};
  // The DVB encoder writes a display definition for this size.
  s.encoder->width = width;
  s.encoder->height = height;
  // Text encoders parse their events against an ASS header; this is the least
  // they accept.
  static constexpr char kAssHeader[] =
      "[Script Info]\r\nScriptType: v4.00+\r\n\r\n"
      "[Events]\r\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n";
  const std::string header = spec.assHeader.empty() ? std::string(kAssHeader) : spec.assHeader;
  // Copied with its terminating zero, while the size recorded below excludes it.
  s.encoder->subtitle_header = static_cast<uint8_t*>(av_memdup(header.c_str(), header.size() + 1));
  if (s.encoder->subtitle_header == nullptr) throw std::bad_alloc();
  s.encoder->subtitle_header_size = static_cast<int>(header.size());
  Dictionary options;
  Open(s, options, spec.codec);
  return static_cast<int>(streams_.size()) - 1;
}

int MediaWriter::AddPicture(const CoverSpec& spec) {
  const AVCodec* codec = avcodec_find_encoder_by_name(spec.codec.c_str());
  if (codec == nullptr) throw std::runtime_error("no picture encoder " + spec.codec);
  // The list ends at AV_PIX_FMT_NONE; an encoder that lists no formats is rejected as well.
  const AVPixelFormat* formats = codec->pix_fmts;
  while (formats != nullptr && *formats != AV_PIX_FMT_NONE && *formats != AV_PIX_FMT_RGB24) ++formats;
  if (formats == nullptr || *formats != AV_PIX_FMT_RGB24) throw std::runtime_error(spec.codec + " does not take rgb24");
  Stream& s = Add(codec);
  AVCodecContext* enc = s.encoder.get();
  enc->width = spec.width;
  enc->height = spec.height;
  enc->pix_fmt = AV_PIX_FMT_RGB24;
  enc->time_base = AVRational{1, 1};
  enc->thread_count = 1;
  Dictionary options;
  Open(s, options, spec.codec);
  // Set after opening the encoder, so the stream is muxed as an attached picture.
  s.stream->disposition = AV_DISPOSITION_ATTACHED_PIC;
  return static_cast<int>(streams_.size()) - 1;
}

int MediaWriter::AddOpaqueAudio(const OpaqueAudioSpec& spec) {
  Stream& s = Add(nullptr);
  AVCodecParameters* par = s.stream->codecpar;
  par->codec_type = AVMEDIA_TYPE_AUDIO;
  // No codec id: the muxer sees only the format tag, and the packets come through SendRaw.
  par->codec_id = AV_CODEC_ID_NONE;
  par->codec_tag = static_cast<uint32_t>(spec.formatTag);
  par->sample_rate = spec.sampleRate;
  av_channel_layout_default(&par->ch_layout, spec.channels);
  par->bit_rate = spec.bitRate;
  par->block_align = spec.blockAlign;
  s.timeBase = AVRational{1, spec.sampleRate};
  s.stream->time_base = s.timeBase;
  return static_cast<int>(streams_.size()) - 1;
}

int MediaWriter::AddAttachment(const AttachmentSpec& spec) {
  std::ifstream in(spec.sourcePath, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An unreadable file and an empty one both end here.
  if (bytes.empty()) throw std::runtime_error("cannot read attachment " + spec.sourcePath);
  Stream& s = Add(nullptr);
  AVCodecParameters* par = s.stream->codecpar;
  par->codec_type = AVMEDIA_TYPE_ATTACHMENT;
  par->codec_id = AV_CODEC_ID_TTF;
  // Extradata is allocated with zeroed padding past its end, as libavcodec expects.
  par->extradata = static_cast<uint8_t*>(av_mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (par->extradata == nullptr) throw std::bad_alloc();
  std::copy(bytes.begin(), bytes.end(), par->extradata);
  par->extradata_size = static_cast<int>(bytes.size());
  av_dict_set(&s.stream->metadata, "filename", spec.fileName.c_str(), 0);
  av_dict_set(&s.stream->metadata, "mimetype", spec.mimeType.c_str(), 0);
  return static_cast<int>(streams_.size()) - 1;
}

void MediaWriter::Tag(int stream, const std::string& language, const std::string& title) {
  AVStream* st = streams_.at(static_cast<size_t>(stream)).stream;
  if (!language.empty()) av_dict_set(&st->metadata, "language", language.c_str(), 0);
  if (!title.empty()) av_dict_set(&st->metadata, "title", title.c_str(), 0);
}

void MediaWriter::MarkDefault(int stream) {
  streams_.at(static_cast<size_t>(stream)).stream->disposition |= AV_DISPOSITION_DEFAULT;
}

void MediaWriter::Begin(const std::vector<std::pair<std::string, std::string>>& options) {
  // Formats flagged AVFMT_NOFILE do their own I/O and get no pb.
  if ((output_->oformat->flags & AVFMT_NOFILE) == 0) {
    Check(avio_open(&output_->pb, path_.c_str(), AVIO_FLAG_WRITE), "cannot open " + path_);
  }
  Dictionary dict;
  for (const auto& [key, value] : options) dict.Set(key, value);
  Check(avformat_write_header(output_.get(), dict.Address()), "cannot write the header of " + path_);
  // As with encoders, any muxer option left over was not recognised and becomes an error.
  if (const std::string unused = dict.Keys(); !unused.empty()) {
    throw std::runtime_error("muxer " + std::string(output_->oformat->name) + " does not take: " + unused);
  }
  // Set only after the header is written, so a failed Begin leaves the Send methods refusing.
  begun_ = true;
}

PAVFrame MediaWriter::NewVideoFrame(int stream) const {
  const AVCodecContext* enc = EncoderOf(stream);
  PAVFrame frame(av_frame_alloc());
  if (!frame) throw std::bad_alloc();
  frame->format = enc->pix_fmt;
  frame->width = enc->width;
  frame->height = enc->height;
  Check(av_frame_get_buffer(frame.get(), 0), "cannot allocate a video frame");
  return frame;
}

PAVFrame MediaWriter::NewAudioFrame(int stream, int samples) const {
  const AVCodecContext* enc = EncoderOf(stream);
  PAVFrame frame(av_frame_alloc());
  if (!frame) throw std::bad_alloc();
  frame->format = enc->sample_fmt;
  frame->sample_rate = enc->sample_rate;
  frame->nb_samples = samples;
  Check(av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout), "cannot copy a channel layout");
  Check(av_frame_get_buffer(frame.get(), 0), "cannot allocate an audio frame");
  return frame;
}

int MediaWriter::AudioFrameSize(int stream) const {
  const AVCodecContext* enc = EncoderOf(stream);
  const bool variable = (enc->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0;
  // A fixed-size encoder needs exactly frame_size samples per frame; a variable-size encoder, or
  // one reporting 0, gets 1024.
  return enc->frame_size > 0 && !variable ? enc->frame_size : 1024;
}

void MediaWriter::Send(int stream, PAVFrame frame, int64_t pts, int64_t duration) {
  if (!begun_) throw std::logic_error("Send() before Begin()");
  Stream& s = Encoded(stream);
  frame->pts = pts;
  // Keyed by pts, not by order: with B-frames, packets leave the encoder reordered, and
  // WritePacket finds the duration through the packet's pts.
  if (duration > 0) s.durations[pts] = duration;
  if (s.fixedQuality > 0) frame->quality = s.fixedQuality;
  Check(avcodec_send_frame(s.encoder.get(), frame.get()), "cannot encode a frame");
  Drain(s, stream);
}

bool MediaWriter::IsBitmap(int stream) const {
  const AVCodecDescriptor* desc = avcodec_descriptor_get(EncoderOf(stream)->codec_id);
  return desc != nullptr && (desc->props & AV_CODEC_PROP_BITMAP_SUB) != 0;
}

void MediaWriter::SendSubtitle(int stream, const SubtitleEvent& event) {
  if (!begun_) throw std::logic_error("SendSubtitle() before Begin()");
  Stream& s = Encoded(stream);
  const bool bitmap = IsBitmap(stream);
  // Text events travel as ASS dialogue fields; the encoder keeps only the text.
  std::string dialogue = "0,0,Default,,0,0,0,," + event.text;
  constexpr int kColours = 16;
  std::vector<uint32_t> palette(kColours, 0);
  std::vector<std::vector<uint8_t>> pixels;
  std::vector<AVSubtitleRect> rects(bitmap ? event.rects.size() : 1);
  if (bitmap) {
    // Palette index 0 stays 0 for the background and rect k takes index k + 1, so at most 15 rects
    // fit.
    if (event.rects.size() >= kColours) throw std::runtime_error("too many subtitle rects for the palette");
    for (size_t k = 0; k < event.rects.size(); ++k) {
      const SubtitleRect& r = event.rects[k];
      const auto index = static_cast<uint8_t>(k + 1);
      palette[index] = r.argb;
      // Each rect is one solid block of its own palette index. A moved inner vector keeps its
      // buffer, so data[0] stays valid as pixels grows.
      pixels.emplace_back(static_cast<size_t>(r.width) * static_cast<size_t>(r.height), index);
      AVSubtitleRect& out = rects[k];
      out.type = SUBTITLE_BITMAP;
      out.x = r.x;
      out.y = r.y;
      out.w = r.width;
      out.h = r.height;
      out.nb_colors = kColours;
      out.data[0] = pixels.back().data();
      out.linesize[0] = r.width;
    }
    // Filled in once `palette` is complete; the encoder only reads it.
    for (AVSubtitleRect& out : rects) out.data[1] = reinterpret_cast<uint8_t*>(palette.data());
  } else {
    rects[0].type = SUBTITLE_ASS;
    rects[0].ass = dialogue.data();
  }
  std::vector<AVSubtitleRect*> pointers;
  for (AVSubtitleRect& r : rects) pointers.push_back(&r);
  AVSubtitle sub = {};
  sub.format = bitmap ? 0 : 1;
  sub.start_display_time = 0;
  // Display times are relative to sub.pts. Start 1500 ms, end 4000 ms gives end_display_time 2500
  // and pts 1,500,000 in AV_TIME_BASE units.
  sub.end_display_time = static_cast<uint32_t>(event.endMs - event.startMs);
  sub.num_rects = static_cast<unsigned>(pointers.size());
  sub.rects = pointers.empty() ? nullptr : pointers.data();
  sub.pts = av_rescale_q(event.startMs, AVRational{1, 1000}, AV_TIME_BASE_Q);

  constexpr int kMaxEncoded = 64 * 1024;
  av_packet_unref(packet_.get());
  Check(av_new_packet(packet_.get(), kMaxEncoded), "cannot allocate a subtitle packet");
  // The encoder writes into a fixed 64 KiB buffer and returns the byte count, and the packet is
  // shrunk to that count.
  const int size =
      Check(avcodec_encode_subtitle(s.encoder.get(), packet_->data, kMaxEncoded, &sub), "cannot encode a subtitle");
  av_shrink_packet(packet_.get(), size);
  // These times are in the encoder's millisecond base; WritePacket rescales them.
  packet_->pts = event.startMs;
  packet_->dts = event.startMs;
  packet_->duration = event.endMs - event.startMs;
  WritePacket(s, stream);
}

void MediaWriter::SendRaw(int stream, const std::vector<uint8_t>& data, int64_t pts, int64_t duration) {
  if (!begun_) throw std::logic_error("SendRaw() before Begin()");
  Stream& s = streams_.at(static_cast<size_t>(stream));
  if (s.encoder) throw std::logic_error("SendRaw() on an encoded stream");
  av_packet_unref(packet_.get());
  Check(av_new_packet(packet_.get(), static_cast<int>(data.size())), "cannot allocate a packet");
  std::copy(data.begin(), data.end(), packet_->data);
  packet_->pts = pts;
  packet_->dts = pts;
  packet_->duration = duration;
  // Each raw packet is marked as a keyframe, with dts equal to pts.
  packet_->flags |= AV_PKT_FLAG_KEY;
  WritePacket(s, stream);
}

void MediaWriter::Drain(Stream& s, int index) {
  for (;;) {
    const int err = avcodec_receive_packet(s.encoder.get(), packet_.get());
    // EAGAIN means the encoder wants more input and EOF follows a flush; any other error throws.
    if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
    Check(err, "cannot receive a packet");
    WritePacket(s, index);
  }
}

void MediaWriter::WritePacket(Stream& s, int index) {
  if (s.damage && packet_->size > kDamageKeep) {
    // The packet's buffer may be shared, so it is made writable before the bytes past kDamageKeep
    // are overwritten.
    Check(av_packet_make_writable(packet_.get()), "cannot write into a packet");
    std::memset(packet_->data + kDamageKeep, kDamageByte, static_cast<size_t>(packet_->size - kDamageKeep));
  }
  // The lookup uses pts in the encoder's time base, so it comes before rescaling. Erasing the
  // entry keeps the map from growing.
  if (const auto it = s.durations.find(packet_->pts); it != s.durations.end()) {
    packet_->duration = it->second;
    s.durations.erase(it);
  }
  av_packet_rescale_ts(packet_.get(), s.timeBase, s.stream->time_base);
  packet_->stream_index = index;
  if (runs_) {
    PAVPacket held(av_packet_alloc());
    if (!held) throw std::bad_alloc();
    // Moving the reference out leaves packet_ blank for its next use.
    av_packet_move_ref(held.get(), packet_.get());
    held_.push_back(std::move(held));
    return;
  }
  // Takes the packet's reference and leaves it blank.
  Check(av_interleaved_write_frame(output_.get(), packet_.get()), "cannot write a packet");
}

void MediaWriter::WriteInRuns(const RunSpec& runs) {
  // Runs must be chosen before Begin, so that every packet, including the first, is held.
  if (begun_) throw std::logic_error("WriteInRuns() after Begin()");
  if (runs.ms <= 0) throw std::invalid_argument("runs must last longer than 0 ms");
  runs_ = runs;
}

void MediaWriter::WriteHeldRuns() {
  if (!runs_) return;
  // Where a packet goes: its period (what starts before 0, the B-frame delay, joins the
  // first), then its place within the period.
  const auto place = [this](const PAVPacket& pkt) {
    const AVStream* st = output_->streams[pkt->stream_index];
    const int64_t ms = pkt->dts == AV_NOPTS_VALUE ? 0 : av_rescale_q(pkt->dts, st->time_base, AVRational{1, 1000});
    const bool early = runs_->audioFirst && st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
    // Negative dts is clamped to 0. With 500 ms runs, dts 1250 ms falls in period 2 and dts -40 ms
    // in period 0. Within a period, audio comes first when audioFirst is set, then packets order
    // by stream index.
    return std::tuple(std::max<int64_t>(ms, 0) / runs_->ms, early ? 0 : 1, pkt->stream_index);
  };
  // Stable: each stream keeps its own order.
  std::stable_sort(held_.begin(), held_.end(),
                   [&place](const PAVPacket& a, const PAVPacket& b) { return place(a) < place(b); });
  // av_write_frame is used instead of the interleaved call, so the file keeps exactly this sorted
  // order.
  for (const PAVPacket& pkt : held_) Check(av_write_frame(output_.get(), pkt.get()), "cannot write a packet");
  held_.clear();
}

void MediaWriter::Finish() {
  if (!begun_) throw std::logic_error("Finish() before Begin()");
  for (size_t i = 0; i < streams_.size(); ++i) {
    // Subtitle encoders hold nothing back; opaque streams have none.
    if (!streams_[i].encoder || streams_[i].encoder->codec_type == AVMEDIA_TYPE_SUBTITLE) continue;
    // A null frame puts the encoder into flush mode; Drain then writes what it held back until
    // EOF.
    Check(avcodec_send_frame(streams_[i].encoder.get(), nullptr), "cannot flush an encoder");
    Drain(streams_[i], static_cast<int>(i));
  }
  // Held packets are written only once every encoder is drained, so the sort sees all of them
  // before the trailer.
  WriteHeldRuns();
  Check(av_write_trailer(output_.get()), "cannot write the trailer of " + path_);
  if ((output_->oformat->flags & AVFMT_NOFILE) == 0) {
    Check(avio_closep(&output_->pb), "cannot close " + path_);
  }
  // Cleared so that a second Finish, or a Send after this, throws.
  begun_ = false;
}

}  // namespace velloran::fixtures
