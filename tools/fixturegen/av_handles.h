#pragma once
// Owning handles for the FFmpeg objects the generator creates, each released
// by its matching free call, plus error checking that throws.
#include <memory>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

namespace velloran::fixtures {

struct CodecContextFree {
  void operator()(AVCodecContext* ctx) const { avcodec_free_context(&ctx); }
};
struct FrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
// Closes the output file (if the muxer opened one) before freeing the context.
struct OutputContextFree {
  void operator()(AVFormatContext* ctx) const {
    if (ctx->oformat != nullptr && (ctx->oformat->flags & AVFMT_NOFILE) == 0) avio_closep(&ctx->pb);
    avformat_free_context(ctx);
  }
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using OutputContextPtr = std::unique_ptr<AVFormatContext, OutputContextFree>;

// An AVDictionary built up for one call and freed afterwards.
class Dictionary {
 public:
  Dictionary() = default;
  Dictionary(const Dictionary&) = delete;
  Dictionary& operator=(const Dictionary&) = delete;
  ~Dictionary() { av_dict_free(&dict_); }

  void Set(const std::string& key, const std::string& value) {
    av_dict_set(&dict_, key.c_str(), value.c_str(), 0);
  }
  AVDictionary** Address() { return &dict_; }
  // Keys an FFmpeg call left unconsumed, comma separated.
  std::string Keys() const {
    std::string keys;
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(dict_, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
      if (!keys.empty()) keys += ", ";
      keys += entry->key;
    }
    return keys;
  }

 private:
  AVDictionary* dict_ = nullptr;
};

inline std::string AvErrorText(int err) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, text, sizeof text);
  return text;
}

// Throws with `what` and FFmpeg's message when `err` is negative; returns it otherwise.
inline int Check(int err, const std::string& what) {
  if (err < 0) throw std::runtime_error(what + ": " + AvErrorText(err));
  return err;
}

}  // namespace velloran::fixtures
