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

VideoSpec Gop(VideoSpec spec, int gop) {
  spec.gop = gop;
  return spec;
}

// x265 at its fastest preset, for the 4K HEVC bench clip.
VideoSpec HevcFast(int width, int height, int fps) {
  return VideoSpec{.codec = "libx265",
                   .width = width,
                   .height = height,
                   .fpsNum = fps,
                   .fpsDen = 1,
                   .gop = fps,
                   .options = {{"preset", "ultrafast"}, {"crf", "28"}, {"x265-params", "log-level=error"}}};
}

// Motion JPEG at a fine fixed quantiser.
VideoSpec Mjpeg(int width, int height, int fps) {
  return VideoSpec{
      .codec = "mjpeg", .width = width, .height = height, .fpsNum = fps, .fpsDen = 1, .gop = 1, .qscale = 2};
}

VideoSpec FullRange(VideoSpec spec) {
  spec.fullRange = true;
  return spec;
}

VideoSpec Flat(VideoSpec spec, int luma) {
  spec.flatLuma = luma;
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

AudioSpec WithStreams(AudioSpec spec, int streams) {
  spec.streams = streams;
  return spec;
}

AudioSpec WithBitRates(AudioSpec spec, std::vector<int64_t> bitRates) {
  spec.bitRates = std::move(bitRates);
  return spec;
}

VideoSpec WithVideoStreams(VideoSpec spec, int streams) {
  spec.streams = streams;
  return spec;
}

std::vector<SubtitleEvent> SwitchSubtitleEvents() {
  std::vector<SubtitleEvent> events;
  for (int64_t start = 0; start < 8000; start += 1000)
    events.push_back(SubtitleEvent{.startMs = start, .endMs = start + 500, .rects = {{20, 150, 100, 40, 0xFFFFFFFFu}}});
  return events;
}

// Two cues over a 5 s clip: 1-2 s and 3-4 s.
std::vector<SubtitleEvent> TextCues() { return {{1000, 2000, "Hello subtitles"}, {3000, 4000, "Second cue"}}; }

// Yellow 40 px text anchored top-left, on a 640x360 script.
constexpr char kStyledAssHeader[] =
    "[Script Info]\r\nScriptType: v4.00+\r\nPlayResX: 640\r\nPlayResY: 360\r\n\r\n"
    "[V4+ Styles]\r\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
    "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, "
    "MarginL, MarginR, MarginV, Encoding\r\n"
    "Style: Default,DejaVu Sans,40,&H0000FFFF,&H000000FF,&H00000000,&H00000000,1,0,0,0,100,100,0,0,1,2,0,7,10,10,10,"
    "1\r\n\r\n"
    "[Events]\r\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n";

// White text at the bottom centre: what mov_text's sample description is written from.
constexpr char kPlainAssHeader[] =
    "[Script Info]\r\nScriptType: v4.00+\r\nPlayResX: 384\r\nPlayResY: 288\r\n\r\n"
    "[V4+ Styles]\r\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
    "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, "
    "MarginL, MarginR, MarginV, Encoding\r\n"
    "Style: Default,Sans,18,&H00FFFFFF,&H00FFFFFF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,"
    "1\r\n\r\n"
    "[Events]\r\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n";

ClipSpec TextSubtitleClip(std::string name, std::string format, SubtitleSpec subtitles) {
  return ClipSpec{.name = std::move(name),
                  .format = std::move(format),
                  .durationMs = 5000,
                  .video = Flat(H264(640, 360, 25), 40),
                  .subtitles = std::move(subtitles),
                  .byDefault = true};
}

AudioSpec Damaged(AudioSpec spec) {
  spec.damaged = true;
  return spec;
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
      // Motion JPEG decodes to full-range 4:2:0 (yuvj420p).
      {.name = "clip_mjpeg_fullrange.avi",
       .format = "avi",
       .durationMs = 1000,
       .video = FullRange(Mjpeg(640, 480, 25)),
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
       .subtitles = SubtitleSpec{.codec = "subrip", .events = {{200, 900, "First line"}, {1100, 1800, "Second line"}}},
       .byDefault = true},
      // Flat gray video (luma 128, neutral chroma) but for the barcode band,
      // and one DVB bitmap event at 10-13 s: three 60x40 rects at y 150,
      // x 20/120/220, opaque blue, green at alpha 128 and red at alpha 0,
      // each one palette index of a 16-colour palette.
      {.name = "subtitle_dvb.mkv",
       .format = "matroska",
       .durationMs = 15000,
       .video = Flat(H264(320, 240, 25), 128),
       .subtitles = SubtitleSpec{.codec = "dvbsub",
                                 .events = {{.startMs = 10000,
                                             .endMs = 13000,
                                             .rects = {{20, 150, 60, 40, 0xFF0000FFu},
                                                       {120, 150, 60, 40, 0x8000FF00u},
                                                       {220, 150, 60, 40, 0x00FF0000u}}}}},
       .byDefault = true},
      // Text subtitles over flat dark pictures, each codec with the same two cues.
      TextSubtitleClip("text_srt.mkv", "matroska", SubtitleSpec{.codec = "subrip", .events = TextCues()}),
      TextSubtitleClip("text_webvtt.mkv", "matroska", SubtitleSpec{.codec = "webvtt", .events = TextCues()}),
      TextSubtitleClip("text_movtext.mp4", "mp4",
                       SubtitleSpec{.codec = "mov_text", .events = TextCues(), .assHeader = kPlainAssHeader}),
      // A styled ASS cue: yellow, placed at (40, 120), 1-3 s; the font travels as an attachment.
      [] {
        ClipSpec clip = TextSubtitleClip(
            "text_ass.mkv", "matroska",
            SubtitleSpec{
                .codec = "ass", .events = {{1000, 3000, "{\\pos(40,120)}Styled cue"}}, .assHeader = kStyledAssHeader});
        clip.attachments = {{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "DejaVuSans.ttf", "font/ttf"}};
        return clip;
      }(),
      // No subtitles inside; files beside it: UTF-8 "text_external.srt" (1-2 s) and a
      // Latin-1 "text_external.fr.srt" (1-3 s).
      [] {
        ClipSpec clip = TextSubtitleClip("text_external.mp4", "mp4", SubtitleSpec{});
        clip.subtitles = std::nullopt;
        clip.sidecars = {{".srt", "1\n00:00:01,000 --> 00:00:02,000\nExternal cue\n\n"},
                         {".fr.srt", "1\r\n00:00:01,000 --> 00:00:03,000\r\nCaf\xe9 cr\xe8me\r\n\r\n"}};
        return clip;
      }(),
      // Two tagged audio tracks (440 and 880 Hz) and two ASS subtitle tracks whose cues stand
      // bottom-left (first) and bottom-right (second), for track switching.
      {.name = "tracks.mkv",
       .format = "matroska",
       .durationMs = 8000,
       .video = Flat(H264(640, 360, 25), 40),
       .audio =
           [] {
             AudioSpec audio = WithStreams(Aac(44100, 2), 2);
             audio.languages = {"eng", "fre"};
             audio.titles = {"Main", "Commentary"};
             return audio;
           }(),
       .subtitles = SubtitleSpec{.codec = "ass",
                                 .events = {{0, 8000, "Track cue"}},
                                 .streams = 2,
                                 .prefixes = {"{\\an1}", "{\\an3}"},
                                 .languages = {"eng", "ger"},
                                 .titles = {"", "Forced"}},
       .byDefault = true},
      // Three tagged audio tracks (440, 880, 1320 Hz) whose second one lists AAC but names no
      // object type: its decoder fails to open.
      {.name = "tracks_unplayable.mkv",
       .format = "matroska",
       .durationMs = 6000,
       .video = Flat(H264(320, 240, 25), 40),
       .audio =
           [] {
             AudioSpec audio = WithStreams(Aac(44100, 2), 3);
             audio.languages = {"eng", "fre", "ger"};
             return audio;
           }(),
       .patch = PatchSpec{.spoiledAudioConfig = 1},
       .byDefault = true},
      {.name = "subtitle_text.mkv",
       .format = "matroska",
       .durationMs = 3000,
       .video = H264(320, 240, 25),
       .subtitles = SubtitleSpec{.codec = "subrip", .events = {{500, 2500, "Text subtitle"}}},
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
      // Plain MP3 (no tags, no Xing frame): looped, it is what a radio server sends.
      {.name = "tone_128k.mp3",
       .format = "mp3",
       .durationMs = 4000,
       .audio = AudioSpec{.codec = "libmp3lame", .sampleRate = 44100, .channels = 2, .bitRate = 128000},
       .muxerOptions = {{"id3v2_version", "0"}, {"write_xing", "0"}},
       .byDefault = true},
      // Audio sync markers: frames 25, 50 and 75 (t = 1, 2, 3 s) are white
      // flashes with the barcode kept, and the audio is silent but for a click
      // starting on the same instant, samples 44100, 88200 and 132300: 10 ms
      // (441 samples, 30 whole cycles) of a 3 kHz sine at 0.8, from phase 0.
      {.name = "tone_markers.mp4",
       .format = "mp4",
       .durationMs = 4000,
       .video = H264(320, 240, 25),
       .audio = Aac(44100, 2),
       .markers = MarkerSpec{.periodMs = 1000, .clickMs = 10, .clickHz = 3000, .clickAmplitude = 0.8},
       .byDefault = true},
      // 5.1 audio only: 440 Hz at 0.5 on front left and right (channels 0
      // and 1), the other four channels silent.
      {.name = "audio_48k_6ch.mka",
       .format = "matroska",
       .durationMs = 2000,
       .audio =
           AudioSpec{.codec = "flac", .sampleRate = 48000, .channels = 6, .layout = "5.1(side)", .toneChannels = 2},
       .byDefault = true},
      // Two audio tracks, 440 Hz then 880 Hz, each the full 10 s. Matroska
      // cannot say that AAC starts with 1024 priming samples, so the muxer
      // starts every stream 1024/44100 s late instead (keyframes at k + 0.023 s).
      {.name = "two_audio_streams.mkv",
       .format = "matroska",
       .durationMs = 10000,
       .video = H264(320, 240, 25),
       .audio = WithStreams(Aac(44100, 2), 2),
       .byDefault = true},
      // Two video, two audio and two DVB subtitle streams with the same content, for
      // stream switches during playback: a 100x40 opaque white rect every other 500 ms.
      {.name = "streams_switch.mkv",
       .format = "matroska",
       .durationMs = 8000,
       .video = WithVideoStreams(H264(320, 240, 25), 2),
       .audio = WithStreams(Aac(44100, 2), 2),
       .subtitles = SubtitleSpec{.codec = "dvbsub", .events = SwitchSubtitleEvents(), .streams = 2},
       .byDefault = true},
      // Video plus an audio stream under WAVE format tag 0x4C56, which FFmpeg
      // knows no codec for; its 20-byte blocks are pseudo-random bytes.
      {.name = "audio_no_decoder.avi",
       .format = "avi",
       .durationMs = 2000,
       .video = Mpeg4(320, 240, 25),
       .opaqueAudio =
           OpaqueAudioSpec{.formatTag = 0x4C56, .sampleRate = 8000, .channels = 1, .bitRate = 8000, .blockAlign = 20},
       .byDefault = true},
      // MP3 with a cover: a 64x48 PNG of solid RGB 255,128,0 stored as an
      // ID3v2 attached picture. Too small for the barcode.
      {.name = "cover_art.mp3",
       .format = "mp3",
       .durationMs = 2000,
       .audio = AudioSpec{.codec = "libmp3lame", .sampleRate = 44100, .channels = 2, .bitRate = 128000},
       .cover = CoverSpec{.codec = "png", .width = 64, .height = 48, .red = 255, .green = 128, .blue = 0},
       .byDefault = true},
      // clip_h264_aac.mp4 with every AAC packet damaged past its first bytes
      // (see AudioSpec::damaged): same container layout, intact video.
      {.name = "audio_corrupt.mp4",
       .format = "mp4",
       .durationMs = 2000,
       .video = H264(320, 240, 25),
       .audio = Damaged(Aac(44100, 2)),
       .byDefault = true},
      // PCM WAV whose header claims 0 Hz: 2 channels, 16 bit, 0.1 s of data.
      {.name = "audio_zero_rate.wav",
       .format = "wav",
       .wav = WavSpec{.formatTag = 1, .channels = 2, .sampleRate = 0, .bitsPerSample = 16, .frames = 4410},
       .byDefault = true},
      // Containers that time only some audio packets: Ogg stamps the last packet of a page,
      // and Vorbis packets have two block sizes.
      {.name = "sync_theora_vorbis.ogv",
       .format = "ogg",
       .durationMs = 8000,
       .video = VideoSpec{.codec = "libtheora",
                          .width = 720,
                          .height = 480,
                          .fpsNum = 30000,
                          .fpsDen = 1001,
                          .gop = 30,
                          .qscale = 6},
       .audio = AudioSpec{.codec = "libvorbis", .sampleRate = 48000, .channels = 2, .bitRate = 128000},
       .markers = MarkerSpec{.periodMs = 250, .clickMs = 10, .clickHz = 3000, .clickAmplitude = 0.8},
       .byDefault = true},
      // MPEG-4 Part 2 with 5.1 AAC at 48 kHz in Matroska.
      {.name = "sync_mpeg4_aac51.mkv",
       .format = "matroska",
       .durationMs = 4000,
       .video = Mpeg4(1280, 720, 25),
       .audio = AudioSpec{.codec = "aac", .sampleRate = 48000, .channels = 6, .bitRate = 256000, .layout = "5.1"},
       .byDefault = true},
      // WMV2 with WMA2 in ASF.
      {.name = "sync_wmv2_wma2.wmv",
       .format = "asf",
       .durationMs = 6000,
       .video =
           VideoSpec{.codec = "wmv2", .width = 640, .height = 480, .fpsNum = 25, .fpsDen = 1, .gop = 25, .qscale = 4},
       .audio = AudioSpec{.codec = "wmav2", .sampleRate = 44100, .channels = 2, .bitRate = 128000},
       .byDefault = true},
      // Vorbis packet times that lie while the samples are right: most packets empty,
      // times running 16 times too fast and falling back seconds at page starts,
      // the first one seconds before 0 (see VorbisLieSpec).
      {.name = "ogg_lying_audio.ogg",
       .format = "ogg",
       .durationMs = 6000,
       .video = VideoSpec{.codec = "libtheora",
                          .width = 320,
                          .height = 240,
                          .fpsNum = 30000,
                          .fpsDen = 1001,
                          .gop = 30,
                          .qscale = 6},
       .audio = AudioSpec{.codec = "libvorbis", .sampleRate = 48000, .channels = 2, .bitRate = 128000},
       .muxerOptions = {{"page_duration", "1"}},
       .patch = PatchSpec{.vorbisLie = VorbisLieSpec{}},
       .byDefault = true},
      // Two recordings joined: pictures 0-99 and a steady tone over 4 s, but the
      // clusters from 2 s on are stamped from 0 again (their cue points too) and the
      // header says 2 s. A cluster per audio frame, so one starts right at 2 s.
      {.name = "mkv_restart.mkv",
       .format = "matroska",
       .durationMs = 4000,
       .video = Mpeg4(320, 240, 25),
       .audio = Aac(48000, 2),
       .muxerOptions = {{"cluster_time_limit", "0"}},
       .patch = PatchSpec{.headerDurationMs = 2000, .restartMs = 2000},
       .byDefault = true},
      // Nothing from 2.7 s to 3.8 s in either stream: the pictures there are
      // missing (barcodes jump from 67 to 95) and the audio resumes at its own time.
      // The header claims 4.4 s.
      {.name = "asf_hole.asf",
       .format = "asf",
       .durationMs = 6000,
       .video =
           VideoSpec{.codec = "wmv2", .width = 320, .height = 240, .fpsNum = 25, .fpsDen = 1, .gop = 25, .qscale = 4},
       .audio = AudioSpec{.codec = "wmav2", .sampleRate = 44100, .channels = 2, .bitRate = 128000},
       .hole = HoleSpec{.startMs = 2700, .endMs = 3800},
       .patch = PatchSpec{.headerDurationMs = 4400},
       .byDefault = true},
      // Two audio tracks (440 and 880 Hz), both flagged default, as is the video.
      {.name = "two_default_audio.mkv",
       .format = "matroska",
       .durationMs = 3000,
       .video = H264(320, 240, 25),
       .audio = WithStreams(Aac(44100, 2), 2),
       .allDefault = true,
       .byDefault = true},
      // A phone-like recording: frames mostly 1/30 s apart with irregular 1/20 and
      // 1/15 s gaps, key frames only at 0, 4.5, 10, 14, 19.5 and 25 s. 320 px wide,
      // the least the barcode needs.
      {.name = "vfr_long_gop.mp4",
       .format = "mp4",
       .durationMs = 30000,
       .video =
           [] {
             VideoSpec video = H264(320, 240, 60);
             video.gop = 1000;
             video.options.emplace_back("x264-params", "scenecut=0");
             video.frameTicks = {2, 2, 2, 3, 2, 2, 2, 2, 4, 2, 2, 3, 2, 2, 2, 2, 2, 4, 2, 2, 2, 3, 2};
             video.keyFramesMs = {0, 4500, 10000, 14000, 19500, 25000};
             return video;
           }(),
       .byDefault = true},
      // Two audio tracks (440 and 880 Hz), both flagged default, the second at twice the
      // bit rate: among equal defaults the library's best stream is the higher bit rate.
      {.name = "two_default_audio.mp4",
       .format = "mp4",
       .durationMs = 3000,
       .video = H264(320, 240, 25),
       .audio = WithBitRates(WithStreams(Aac(44100, 2), 2), {96000, 192000}),
       .allDefault = true,
       .byDefault = true},
      // The first 45 % of clip_chunked.mp4: the whole index, then 7.8 s of the audio
      // and none of the video, whose samples all lie past the end.
      {.name = "clip_chunked_cut.mp4",
       .format = "mp4",
       .cut = CutSpec{.source = "clip_chunked.mp4", .percent = 45},
       .byDefault = true},
      // The first 45 % of clip_chunked_video_first.mp4: the index and every picture, none of
      // the sound (reading reports the end of the file for sound samples between the pictures).
      {.name = "clip_chunked_video_first_cut.mp4",
       .format = "mp4",
       .cut = CutSpec{.source = "clip_chunked_video_first.mp4", .percent = 45},
       .byDefault = true},
      {.name = "clip_chunked_video_first.mp4",
       .format = "mp4",
       .durationMs = 10000,
       .video = H264(320, 240, 25),
       .audio = Aac(44100, 2),
       .muxerOptions = {{"movflags", "+faststart"}},
       .runs = RunSpec{.ms = 10000, .audioFirst = false}},
      // 10 s with the index up front, then all of the audio, then all of the video.
      {.name = "clip_chunked.mp4",
       .format = "mp4",
       .durationMs = 10000,
       .video = H264(320, 240, 25),
       .audio = Aac(44100, 2),
       .muxerOptions = {{"movflags", "+faststart"}},
       .runs = RunSpec{.ms = 10000, .audioFirst = true}},
      // Large clips, written only when asked for by name.
      {.name = "bench_1080p60.mp4",
       .format = "mp4",
       .durationMs = 10000,
       .video = H264(1920, 1080, 60),
       .audio = Aac(48000, 2)},
      // Key frames 2 s apart: exact seeks decode up to 119 pictures to reach their target.
      {.name = "bench_1080p60_gop2s.mp4",
       .format = "mp4",
       .durationMs = 10000,
       .video = Gop(H264(1920, 1080, 60), 120),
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
      {.name = "bench_2160p30_hevc.mkv",
       .format = "matroska",
       .durationMs = 5000,
       .video = HevcFast(3840, 2160, 30),
       .audio = Aac(48000, 2)},
      {.name = "bench_1366.mp4",
       .format = "mp4",
       .durationMs = 10000,
       .video = H264(1366, 768, 30),
       .audio = Aac(48000, 2)},
  };
}

template <typename T>
std::string Join(const std::vector<T>& values) {
  std::string text;
  for (const T& v : values) {
    if (!text.empty()) text += ',';
    text += std::to_string(v);
  }
  return text;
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
  if (const std::vector<int>& ticks = clip.video->frameTicks; !ticks.empty()) {
    // Frames starting before the end, at tick rate fpsNum/fpsDen.
    const int64_t end = clip.durationMs * clip.video->fpsNum;  // in ticks * 1000 * fpsDen
    int64_t count = 0;
    for (int64_t start = 0; start < end; ++count) {
      start += int64_t{ticks[static_cast<size_t>(count) % ticks.size()]} * 1000 * clip.video->fpsDen;
    }
    return count;
  }
  const int64_t perMs = int64_t{clip.video->fpsDen} * 1000;
  return (clip.durationMs * clip.video->fpsNum + perMs / 2) / perMs;
}

int64_t AudioSampleCount(const ClipSpec& clip) {
  if (!clip.audio) return 0;
  return (clip.durationMs * clip.audio->sampleRate + 500) / 1000;
}

std::string Describe(const ClipSpec& clip) {
  std::ostringstream out;
  out << "generator=" << kGeneratorVersion << " lavc=" << avcodec_version() << " lavf=" << avformat_version()
      << " name=" << clip.name << " format=" << clip.format << " ms=" << clip.durationMs;
  if (const auto& v = clip.video) {
    out << " video=" << v->codec << ' ' << v->width << 'x' << v->height << '@' << v->fpsNum << '/' << v->fpsDen
        << " gop=" << v->gop << " bf=" << v->maxBFrames << " q=" << v->qscale << " br=" << v->bitRate;
    // Square pixels stay out of the line so existing stamps remain current.
    if (v->sarNum != 1 || v->sarDen != 1) out << " sar=" << v->sarNum << ':' << v->sarDen;
    for (const auto& [key, value] : v->options) out << ' ' << key << '=' << value;
    if (v->flatLuma != 0) out << " flat=" << v->flatLuma;
    if (v->streams != 1) out << " streams=" << v->streams;
    if (!v->frameTicks.empty()) out << " ticks=" << Join(v->frameTicks);
    if (!v->keyFramesMs.empty()) out << " keys-ms=" << Join(v->keyFramesMs);
  }
  if (const auto& a = clip.audio) {
    out << " audio=" << a->codec << ' ' << a->sampleRate << "Hz ch=" << a->channels << " streams=" << a->streams
        << " br=" << a->bitRate;
    // Defaults stay out of the line, as for the aspect ratio.
    if (!a->layout.empty()) out << " layout=" << a->layout;
    if (!a->bitRates.empty()) out << " stream-br=" << Join(a->bitRates);
    if (a->toneChannels != 0) out << " tone-channels=" << a->toneChannels;
    if (a->damaged) out << " damaged-after=" << kDamageKeep << " byte=" << int{kDamageByte};
    for (const std::string& l : a->languages) out << " lang=" << l;
    for (const std::string& t : a->titles) out << " title=" << t;
  }
  if (const auto& m = clip.markers) {
    out << " markers every=" << m->periodMs << "ms click=" << m->clickMs << "ms " << m->clickHz << "Hz x"
        << m->clickAmplitude;
  }
  if (const auto& c = clip.cover) {
    out << " cover=" << c->codec << ' ' << c->width << 'x' << c->height << " rgb=" << int{c->red} << ','
        << int{c->green} << ',' << int{c->blue};
  }
  if (const auto& o = clip.opaqueAudio) {
    out << " opaque-tag=" << o->formatTag << ' ' << o->sampleRate << "Hz ch=" << o->channels << " br=" << o->bitRate
        << " block=" << o->blockAlign;
  }
  if (const auto& sub = clip.subtitles) {
    out << " subtitles=" << sub->codec;
    for (const SubtitleEvent& e : sub->events) {
      out << " [" << e.startMs << '-' << e.endMs << ' ' << e.text;
      for (const SubtitleRect& r : e.rects) {
        out << ' ' << r.x << ',' << r.y << ' ' << r.width << 'x' << r.height << " #" << std::hex << r.argb << std::dec;
      }
      out << ']';
    }
    if (sub->streams != 1) out << " streams=" << sub->streams;
    for (const std::string& p : sub->prefixes) out << " prefix=" << p;
    for (const std::string& l : sub->languages) out << " lang=" << l;
    for (const std::string& t : sub->titles) out << " title=" << t;
    if (!sub->assHeader.empty()) out << " header=" << sub->assHeader;
  }
  for (const auto& [key, value] : clip.muxerOptions) out << " mux:" << key << '=' << value;
  if (const auto& r = clip.runs) out << " runs=" << r->ms << "ms" << (r->audioFirst ? " audio-first" : "");
  for (const SidecarSpec& side : clip.sidecars) out << " sidecar" << side.suffix << '=' << side.bytes;
  for (const AttachmentSpec& a : clip.attachments) out << " attach=" << a.fileName << ' ' << a.mimeType;
  if (const auto& cut = clip.cut) {
    const ClipSpec* source = FindClip(cut->source);
    out << " cut=" << cut->percent << "% of {" << (source != nullptr ? Describe(*source) : cut->source) << '}';
  }
  if (clip.allDefault) out << " all-default";
  if (const auto& h = clip.hole) out << " hole=" << h->startMs << '-' << h->endMs << "ms";
  if (const auto& p = clip.patch) {
    out << " patch header-ms=" << p->headerDurationMs << " restart-ms=" << p->restartMs;
    if (p->spoiledAudioConfig >= 0) out << " spoiled-audio-config=" << p->spoiledAudioConfig;
    if (const auto& lie = p->vorbisLie) {
      out << " vorbis-lie empty=" << lie->emptyPackets << " first-empty=" << lie->firstEmptyPackets << " x"
          << lie->speedup << " run=" << lie->runPages;
    }
  }
  if (const auto& noise = clip.noise) out << " noise=" << noise->bytes << " seed=" << noise->seed;
  if (const auto& w = clip.wav) {
    out << " wav tag=" << w->formatTag << " ch=" << w->channels << " rate=" << w->sampleRate
        << " bits=" << w->bitsPerSample << " frames=" << w->frames;
  }
  return out.str();
}

}  // namespace velloran::fixtures
