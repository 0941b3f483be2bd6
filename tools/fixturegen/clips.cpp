#include "clips.h"

#include <sstream>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace velloran::fixtures {
namespace {

// x264 at fixed quality with B-frames on, so decoders see reordered frames.
// Macroblock-tree rate control stays off: it reads uninitialised lookahead
// memory, which makes the bytes depend on what the heap held before.
VideoSpec H264(int width, int height, int fps) {
  return VideoSpec{.codec = "libx264",
                   .width = width,
                   .height = height,
                   .fpsNum = fps,
                   .fpsDen = 1,
                   .gop = fps,
                   .options = {{"preset", "veryfast"}, {"crf", "23"}, {"mbtree", "0"}}};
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

// Fastest x264 settings, for clips too large to encode at the default speed.
VideoSpec H264Fast(int width, int height, int fps) {
  VideoSpec spec = H264(width, height, fps);
  spec.options = {{"preset", "ultrafast"}, {"crf", "23"}, {"mbtree", "0"}};
  return spec;
}

VideoSpec WithSar(VideoSpec spec, int num, int den) {
  spec.sarNum = num;
  spec.sarDen = den;
  return spec;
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
      // Odd sizes: widths that are not a multiple of 16.
      {.name = "clip_1366x768.mp4",
       .format = "mp4",
       .durationMs = 1000,
       .video = H264(1366, 768, 25),
       .byDefault = true},
      {.name = "clip_1370x576.mp4",
       .format = "mp4",
       .durationMs = 1000,
       .video = H264(1370, 576, 25),
       .byDefault = true},
      // Anamorphic PAL: 720x576 shown as 768x576.
      {.name = "clip_sar_720x576.mkv",
       .format = "matroska",
       .durationMs = 1000,
       .video = WithSar(H264(720, 576, 25), 16, 15),
       .byDefault = true},
      {.name = "subtitle_only.mkv",
       .format = "matroska",
       .durationMs = 2000,
       .subtitles = SubtitleSpec{.codec = "subrip",
                                 .events = {{200, 900, "First line"}, {1100, 1800, "Second line"}}},
       .byDefault = true},
      // Same content as clip_h264_aac.mp4 with the index ahead of the media
      // data, so a cut of it still opens.
      {.name = "clip_h264_aac_faststart.mp4",
       .format = "mp4",
       .durationMs = 2000,
       .video = H264(320, 240, 25),
       .audio = Aac(44100, 2),
       .muxerOptions = {{"movflags", "+faststart"}},
       .byDefault = true},
      {.name = "clip_h264_aac_truncated.mp4",
       .format = "mp4",
       .cut = CutSpec{.source = "clip_h264_aac_faststart.mp4", .percent = 40},
       .byDefault = true},
      {.name = "garbage.bin", .format = "", .noise = NoiseSpec{.bytes = 64 * 1024, .seed = 1}, .byDefault = true},
      // Long enough to seek and loop in, a keyframe every second.
      {.name = "clip_h264_aac_10s.mp4",
       .format = "mp4",
       .durationMs = 10000,
       .video = H264(320, 240, 25),
       .audio = Aac(44100, 2),
       .byDefault = true},
      // Raw ADTS: frames stand alone, so the file can be looped as an endless stream.
      {.name = "clip_aac.aac", .format = "adts", .durationMs = 2000, .audio = Aac(44100, 2), .byDefault = true},
      // Large clips, written only when asked for by name.
      {.name = "bench_1080p60.mp4",
       .format = "mp4",
       .durationMs = 10000,
       .video = H264(1920, 1080, 60),
       .audio = Aac(48000, 2)},
      {.name = "bench_720p30.mp4",
       .format = "mp4",
       .durationMs = 10000,
       .video = H264(1280, 720, 30),
       .audio = Aac(48000, 2)},
      {.name = "bench_2160p30.mp4",
       .format = "mp4",
       .durationMs = 5000,
       .video = H264Fast(3840, 2160, 30),
       .audio = Aac(48000, 2)},
      {.name = "bench_1366.mp4",
       .format = "mp4",
       .durationMs = 10000,
       .video = H264(1366, 768, 30),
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
    // Square pixels stay out of the line so existing stamps remain current.
    if (v->sarNum != 1 || v->sarDen != 1) out << " sar=" << v->sarNum << ':' << v->sarDen;
    for (const auto& [key, value] : v->options) out << ' ' << key << '=' << value;
  }
  if (const auto& a = clip.audio) {
    out << " audio=" << a->codec << ' ' << a->sampleRate << "Hz ch=" << a->channels
        << " streams=" << a->streams << " br=" << a->bitRate;
  }
  if (const auto& sub = clip.subtitles) {
    out << " subtitles=" << sub->codec;
    for (const SubtitleEvent& e : sub->events) out << " [" << e.startMs << '-' << e.endMs << ' ' << e.text << ']';
  }
  for (const auto& [key, value] : clip.muxerOptions) out << " mux:" << key << '=' << value;
  if (const auto& cut = clip.cut) {
    const ClipSpec* source = FindClip(cut->source);
    out << " cut=" << cut->percent << "% of {" << (source != nullptr ? Describe(*source) : cut->source) << '}';
  }
  if (const auto& noise = clip.noise) out << " noise=" << noise->bytes << " seed=" << noise->seed;
  return out.str();
}

}  // namespace velloran::fixtures
