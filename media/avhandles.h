#pragma once
// Owning handles for FFmpeg objects: each is released by its matching free call, here and
// nowhere else. Used by the engine, the tools, the benchmarks and the tests.
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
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
struct TAVFilterInOutFree {
  void operator()(AVFilterInOut* io) const { avfilter_inout_free(&io); }
};
// Memory from the library's allocator (av_malloc, av_fast_malloc, av_opt_get's texts).
struct TAVMemoryFree {
  void operator()(void* memory) const { av_free(memory); }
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
using PAVFilterInOut = std::unique_ptr<AVFilterInOut, TAVFilterInOutFree>;
template <typename T>
using PAVMemory = std::unique_ptr<T, TAVMemoryFree>;

// A handle as a library call's in/out parameter (T**): the call sees what the handle holds
// (av_dict_set adds to a dictionary, swr_alloc_set_opts2 reuses a context, av_fast_malloc
// grows a buffer) and the handle owns whatever the call leaves there. The handle reads empty
// until the end of the call's full expression, so test it in the next statement:
// av_dict_set(Address(dict), "key", "value", 0).
template <typename P>
class TAddress {
 public:
  using TPointer = typename P::pointer;
  explicit TAddress(P& handle) : FHandle(handle), FRaw(handle.release()) {}
  ~TAddress() { FHandle.reset(FRaw); }
  TAddress(const TAddress&) = delete;
  TAddress& operator=(const TAddress&) = delete;
  operator TPointer*() { return &FRaw; }  // NOLINT: the call's out parameter
  operator void*() { return &FRaw; }      // av_fast_malloc's

 private:
  P& FHandle;
  TPointer FRaw;
};
template <typename P>
TAddress<P> Address(P& handle) {
  return TAddress<P>(handle);
}

// A decoded subtitle held by value (a frame queue entry, a local): its rectangles and texts
// are freed by Clear and with the holder.
class TAVSubtitleData {
 public:
  TAVSubtitleData() = default;
  ~TAVSubtitleData() { Clear(); }
  TAVSubtitleData(const TAVSubtitleData&) = delete;
  TAVSubtitleData& operator=(const TAVSubtitleData&) = delete;
  void Clear() { avsubtitle_free(&FSub); }
  AVSubtitle* get() { return &FSub; }
  AVSubtitle& operator*() { return FSub; }
  const AVSubtitle& operator*() const { return FSub; }
  AVSubtitle* operator->() { return &FSub; }
  const AVSubtitle* operator->() const { return &FSub; }

 private:
  AVSubtitle FSub{};
};

// One dictionary per stream, as an array the library reads (avformat_find_stream_info).
class TAVDictionaryArray {
 public:
  explicit TAVDictionaryArray(size_t count) : FItems(count, nullptr) {}
  TAVDictionaryArray(TAVDictionaryArray&& other) noexcept : FItems(std::move(other.FItems)) {}
  ~TAVDictionaryArray() {
    for (AVDictionary*& dict : FItems) av_dict_free(&dict);
  }
  TAVDictionaryArray(const TAVDictionaryArray&) = delete;
  TAVDictionaryArray& operator=(const TAVDictionaryArray&) = delete;
  AVDictionary** Data() { return FItems.data(); }
  AVDictionary*& operator[](size_t i) { return FItems[i]; }

 private:
  std::vector<AVDictionary*> FItems;
};

}  // namespace velloran
