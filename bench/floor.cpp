/*
 * Measures for the benches: process, thread and other-process CPU time from getrusage and /proc,
 * peak memory, a demux-only survey of a clip's video packets, and a flat-out decode through a
 * filter graph built like the engine's. OpenVideo serves both the survey and the floor. The floor
 * rebuilds its graph whenever the decoded picture's size or format changes. It takes its CPU
 * readings around a scope, so the file, decoder and graph are freed before the end reading.
 */
#include "floor.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include "avhandles.h"
#include "types.h"

namespace velloran::bench {

namespace {

double Seconds(const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6; }

// Negative FFmpeg return codes throw with the library's error text after the step's name; zero and
// positive codes pass.
void Check(int ret, const char* what) {
  if (ret >= 0) return;
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(ret, text, sizeof text);
  throw std::runtime_error(std::string(what) + ": " + text);
}

std::pair<PAVInput, int> OpenVideo(const std::string& path) {
  AVFormatContext* raw = nullptr;
  Check(avformat_open_input(&raw, path.c_str(), nullptr, nullptr), "open");
  PAVInput ic(raw);
  Check(avformat_find_stream_info(ic.get(), nullptr), "stream info");
  // av_find_best_stream returns a negative error when there is no video stream, and Check turns
  // that into an exception, so a returned index always names a stream.
  const int index = av_find_best_stream(ic.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  Check(index, "video stream");
  return {std::move(ic), index};
}

// Output longer than the 512-byte buffer is truncated by snprintf.
std::string Text(const char* format, auto... args) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

// Empty args pass null, so the filter takes its own defaults.
AVFilterContext* AddFilter(AVFilterGraph* graph, const char* filter, const char* name, const std::string& args) {
  AVFilterContext* ctx = nullptr;
  Check(avfilter_graph_create_filter(&ctx, avfilter_get_by_name(filter), name, args.empty() ? nullptr : args.c_str(),
                                     nullptr, graph),
        filter);
  return ctx;
}

// The engine's graph for this picture size; returns {source, sink}.
std::pair<AVFilterContext*, AVFilterContext*> BuildGraph(AVFilterGraph* graph, const AVFrame* frame, const AVStream* st,
                                                         const AVCodecContext* dec, AVRational frameRate) {
  // Empty scaler options leave the scaler that graph configuration inserts on its default flags.
  av_opt_set(graph, "scale_sws_opts", "", 0);
  const AVRational tb = st->time_base;
  const AVRational sar = dec->sample_aspect_ratio;
  std::string args = Text("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", frame->width, frame->height,
                          frame->format, tb.num, tb.den, sar.num, std::max(sar.den, 1));
  // The frame rate is passed only when it is known (neither part zero).
  if (frameRate.num != 0 && frameRate.den != 0) args += Text(":frame_rate=%d/%d", frameRate.num, frameRate.den);
  AVFilterContext* source = AddFilter(graph, "buffer", "floor_buffer", args);
  AVFilterContext* sink = AddFilter(graph, "buffersink", "floor_buffersink", "");
  const AVPixelFormat formats[] = {AV_PIX_FMT_BGRA, AV_PIX_FMT_NONE};
  Check(av_opt_set_int_list(sink, "pix_fmts", formats, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN), "pix_fmts");
  // Crops both sides down to a multiple of 16: 1920x1080 gives floor(1920/16)*16 = 1920 by
  // floor(1080/16)*16 = 1072.
  AVFilterContext* crop = AddFilter(graph, "crop", "floor_crop", "floor(in_w/16)*16:floor(in_h/16)*16");
  Check(avfilter_link(crop, 0, sink, 0), "link crop");
  AVFilterContext* head = source;
  // When AlignedWidth differs from the picture's width, the source goes first through a pad
  // (wider) or a crop (narrower) anchored at the left edge at full height; otherwise the source
  // links straight to the 16-multiple crop.
  const int aligned = AlignedWidth(frame->width);
  if (aligned != frame->width) {
    const bool pad = aligned > frame->width;
    head = AddFilter(graph, pad ? "pad" : "crop", "floor_align",
                     pad ? Text("width=%d:height=ih:x=0:y=0", aligned) : Text("w=%d:h=ih:x=0:y=0", aligned));
    Check(avfilter_link(source, 0, head, 0), "link align");
  }
  Check(avfilter_link(head, 0, crop, 0), "link source");
  // Configuring comes after every link, because it negotiates formats along the whole chain and
  // inserts the conversion to the sink's BGRA.
  Check(avfilter_graph_config(graph, nullptr), "graph config");
  return {source, sink};
}

}  // namespace

double ProcessCpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return Seconds(ru.ru_utime) + Seconds(ru.ru_stime);
}

// RUSAGE_THREAD is Linux-specific.
double ThreadCpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_THREAD, &ru);
  return Seconds(ru.ru_utime) + Seconds(ru.ru_stime);
}

// After the last ')' and its following space, the text starts at the state field (field 3). The
// loop reads fields 3 to 15 and sums 14 and 15, which are in clock ticks: utime 250 and stime 50
// at 100 ticks per second give 3.0 s.
double OtherProcessCpuSeconds(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return -1;
  // Fields after the command name, which is in parentheses and may hold spaces: state is
  // the 3rd field, utime and stime the 14th and 15th.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i >= 14) ticks += std::stod(field);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// ru_maxrss 204800 gives 200.0.
double PeakRssMb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

TClipInfo SurveyClip(const std::string& path) {
  auto [ic, index] = OpenVideo(path);
  TClipInfo info;
  // Packets without a pts are placed by their dts.
  info.Fps = av_q2d(av_guess_frame_rate(ic.get(), ic->streams[index], nullptr));
  std::vector<std::pair<int64_t, bool>> packets;  // presentation time, key flag
  PAVPacket pkt(av_packet_alloc());
  while (av_read_frame(ic.get(), pkt.get()) >= 0) {
    if (pkt->stream_index == index)
      packets.emplace_back(pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts, (pkt->flags & AV_PKT_FLAG_KEY) != 0);
    av_packet_unref(pkt.get());
  }
  // The barcode counts pictures in presentation order, so a packet's index is its rank by pts.
  std::stable_sort(packets.begin(), packets.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // A stable sort keeps packets with equal times in read order.
  info.Frames = static_cast<int>(packets.size());
  for (int i = 0; i < info.Frames; ++i)
    if (packets[static_cast<size_t>(i)].second) info.KeyFrames.push_back(i);
  // The container duration is in AV_TIME_BASE units; without it, 300 packets at 30 fps give 10 s,
  // and 0 when no frame rate is known.
  info.Seconds = ic->duration != AV_NOPTS_VALUE ? static_cast<double>(ic->duration) / AV_TIME_BASE
                 : info.Fps > 0                 ? info.Frames / info.Fps
                                                : 0;
  return info;
}

TFloorResult MeasureDecodeFloor(const std::string& path) {
  TFloorResult result;
  const double cpuStart = ProcessCpuSeconds();
  {
    auto [ic, index] = OpenVideo(path);
    AVStream* st = ic->streams[index];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (codec == nullptr) throw std::runtime_error("no decoder");
    // The context is allocated without a codec; the stream parameters are copied in and then the
    // found decoder's id is set before opening.
    PAVCodecContext dec(avcodec_alloc_context3(nullptr));
    Check(avcodec_parameters_to_context(dec.get(), st->codecpar), "codec parameters");
    dec->pkt_timebase = st->time_base;
    dec->codec_id = codec->id;
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "threads", "auto", 0);
    const int opened = avcodec_open2(dec.get(), codec, &opts);
    // The options are freed before Check, so a failed open still frees them.
    av_dict_free(&opts);
    Check(opened, "open decoder");

    const AVRational frameRate = av_guess_frame_rate(ic.get(), st, nullptr);
    PAVFilterGraph graph;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    // format starts at -2, which matches no decoded frame, so the first frame always builds the
    // graph.
    int width = 0, height = 0, format = -2;
    PAVPacket pkt(av_packet_alloc());
    PAVFrame frame(av_frame_alloc());

    auto drainDecoder = [&] {
      for (;;) {
        const int ret = avcodec_receive_frame(dec.get(), frame.get());
        // EAGAIN means the decoder wants more input, and EOF comes only after the flush; any other
        // error throws.
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return;
        Check(ret, "decode");
        if (frame->width != width || frame->height != height || frame->format != format) {
          // Resetting the graph frees the previous filters, so source and sink are always
          // reassigned from the new graph.
          graph.reset(avfilter_graph_alloc());
          std::tie(source, sink) = BuildGraph(graph.get(), frame.get(), st, dec.get(), frameRate);
          width = frame->width;
          height = frame->height;
          format = frame->format;
        }
        // The buffer source takes the frame's references and leaves the frame blank, so the same
        // frame can receive the sink's output.
        Check(av_buffersrc_add_frame(source, frame.get()), "buffersrc");
        // Each BGRA picture out of the graph counts once; the loop stops when the sink has none
        // ready.
        while (av_buffersink_get_frame_flags(sink, frame.get(), 0) >= 0) {
          ++result.Frames;
          av_frame_unref(frame.get());
        }
      }
    };
    // Packets of other streams are released unread, so audio costs nothing here.
    while (av_read_frame(ic.get(), pkt.get()) >= 0) {
      if (pkt->stream_index == index) {
        Check(avcodec_send_packet(dec.get(), pkt.get()), "send packet");
        drainDecoder();
      }
      av_packet_unref(pkt.get());
    }
    // A null packet puts the decoder into draining, and the last drain returns on its EOF.
    Check(avcodec_send_packet(dec.get(), nullptr), "flush decoder");
    drainDecoder();
  }
  result.CpuSeconds = ProcessCpuSeconds() - cpuStart;
  return result;
}

}  // namespace velloran::bench
