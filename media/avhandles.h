#pragma once
// Owning handles for FFmpeg objects: each is released by its matching free call, here and
// nowhere else. Used by the engine, the tools, the benchmarks and the tests.
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace velloran {

struct TAVFrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct TAVPacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct TAVCodecContextFree {
  void operator()(AVCodecContext* ctx) const { avcodec_free_context(&ctx); }
};
// A context opened by avformat_open_input.
struct TAVInputFree {
  void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
};
// A muxer's context: closes the output file (when the muxer opened one), then frees it.
struct TAVOutputFree {
  void operator()(AVFormatContext* ctx) const {
    if (ctx->oformat != nullptr && (ctx->oformat->flags & AVFMT_NOFILE) == 0) avio_closep(&ctx->pb);
    avformat_free_context(ctx);
  }
};
struct TAVFilterGraphFree {
  void operator()(AVFilterGraph* graph) const { avfilter_graph_free(&graph); }
};
struct TSwrFree {
  void operator()(SwrContext* ctx) const { swr_free(&ctx); }
};
struct TSwsFree {
  void operator()(SwsContext* ctx) const { sws_freeContext(ctx); }
};
struct TAVDictionaryFree {
  void operator()(AVDictionary* dict) const { av_dict_free(&dict); }
};
// A subtitle allocated with new: its rectangles, then itself.
struct TAVSubtitleFree {
  void operator()(AVSubtitle* sub) const {
    avsubtitle_free(sub);
    delete sub;
  }
};

using PAVFrame = std::unique_ptr<AVFrame, TAVFrameFree>;
using PAVPacket = std::unique_ptr<AVPacket, TAVPacketFree>;
using PAVCodecContext = std::unique_ptr<AVCodecContext, TAVCodecContextFree>;
using PAVInput = std::unique_ptr<AVFormatContext, TAVInputFree>;
using PAVOutput = std::unique_ptr<AVFormatContext, TAVOutputFree>;
using PAVFilterGraph = std::unique_ptr<AVFilterGraph, TAVFilterGraphFree>;
using PSwrContext = std::unique_ptr<SwrContext, TSwrFree>;
using PSwsContext = std::unique_ptr<SwsContext, TSwsFree>;
using PAVDictionary = std::unique_ptr<AVDictionary, TAVDictionaryFree>;
using PAVSubtitle = std::unique_ptr<AVSubtitle, TAVSubtitleFree>;

}  // namespace velloran
