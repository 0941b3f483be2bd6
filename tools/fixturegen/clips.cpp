#include "clips.h"

#include <sstream>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace velloran::fixtures {
namespace {

// x264 at fixed quality with B-frames on, so decoders see reordered frames.
VideoSpec H264(int width, int height, int fps) {
  return VideoSpec{.codec = "libx264",
                   .width = width,
                   .height = height,
                   .fpsNum = fps,
                   .fpsDen = 1,
                   .gop = fps,
                   .options = {{"preset", "veryfast"}, {"crf", "23"}}};
}

// MPEG-4 part 2 at a fixed quantiser; no B-frames since AVI has no reordering.
VideoSpec Mpeg4(int width, int height, int fps) {
  return VideoSpec{.codec = "mpeg4",
                   .width = width,
                   .height = height,
                   .fpsNum = fps,
                   .fpsDen = 1,
                   .gop = fps,
                   .maxBFrames = 0,
                   .qscale = 4};
}

AudioSpec Aac(int sampleRate, int channels) {
  return AudioSpec{.codec = "aac", .sampleRate = sampleRate, .channels = channels, .bitRate = 128000};
}

AudioSpec PcmS16(int sampleRate, int channels) {
  return AudioSpec{.codec = "pcm_s16le", .sampleRate = sampleRate, .channels = channels};
}

std::vector<ClipSpec> BuildTable() {
  return {
      {.name = "clip_h264_aac.mp4",
       .format = "mp4",
       .durationMs = 2000,
       .video = H264(320, 240, 25),
       .audio = Aac(44100, 2),
       .byDefault = true},
      {.name = "clip_mpeg4.avi",
       .format = "avi",
       .durationMs = 2000,
       .video = Mpeg4(320, 240, 25),
       .audio = PcmS16(44100, 2),
       .byDefault = true},
      {.name = "clip_h264_noaudio.mkv",
       .format = "matroska",
       .durationMs = 2000,
       .video = H264(320, 240, 25),
       .byDefault = true},
      // Large clips, written only when asked for by name.
      {.name = "bench_1080p60.mp4",
       .format = "mp4",
       .durationMs = 10000,
       .video = H264(1920, 1080, 60),
       .audio = Aac(48000, 2)},
  };
}

}  // namespace

int ToneFrequencyHz(int audioStream) { return 440 * (audioStream + 1); }

const std::vector<ClipSpec>& Clips() {
  static const std::vector<ClipSpec> table = BuildTable();
  return table;
}

const ClipSpec* FindClip(std::string_view name) {
  for (const ClipSpec& clip : Clips()) {
    if (clip.name == name) return &clip;
  }
  return nullptr;
}

int64_t VideoFrameCount(const ClipSpec& clip) {
  if (!clip.video) return 0;
  const int64_t perMs = int64_t{clip.video->fpsDen} * 1000;
  return (clip.durationMs * clip.video->fpsNum + perMs / 2) / perMs;
}

int64_t AudioSampleCount(const ClipSpec& clip) {
  if (!clip.audio) return 0;
  return (clip.durationMs * clip.audio->sampleRate + 500) / 1000;
}

std::string Describe(const ClipSpec& clip) {
  std::ostringstream out;
  out << "generator=" << kGeneratorVersion << " lavc=" << avcodec_version()
      << " lavf=" << avformat_version() << " name=" << clip.name << " format=" << clip.format
      << " ms=" << clip.durationMs;
  if (const auto& v = clip.video) {
    out << " video=" << v->codec << ' ' << v->width << 'x' << v->height << '@' << v->fpsNum << '/'
        << v->fpsDen << " gop=" << v->gop << " bf=" << v->maxBFrames << " q=" << v->qscale
        << " br=" << v->bitRate;
    for (const auto& [key, value] : v->options) out << ' ' << key << '=' << value;
  }
  if (const auto& a = clip.audio) {
    out << " audio=" << a->codec << ' ' << a->sampleRate << "Hz ch=" << a->channels
        << " streams=" << a->streams << " br=" << a->bitRate;
  }
  return out.str();
}

}  // namespace velloran::fixtures
