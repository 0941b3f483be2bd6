#pragma once
// The table of clips the generator knows how to write.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velloran::fixtures {

struct VideoSpec {
  std::string codec;  // encoder name, e.g. "libx264"
  int width = 0;
  int height = 0;
  int fpsNum = 25;  // frame rate as a fraction
  int fpsDen = 1;
  int gop = 0;          // keyframe interval in frames
  int maxBFrames = -1;  // -1 keeps the encoder's default
  int qscale = 0;       // > 0 encodes at this fixed quantiser
  int sarNum = 1;       // sample aspect ratio
  int sarDen = 1;
  int64_t bitRate = 0;                                            // 0 keeps the encoder's default
  std::vector<std::pair<std::string, std::string>> options = {};  // private encoder options
  int flatLuma = 0;        // > 0: every frame this flat luma with neutral chroma, barcode kept
  int streams = 1;         // each stream carries the same pictures
  bool fullRange = false;  // marked full range (0-255), as JPEG pictures are
  // Variable frame rate: frame k lasts frameTicks[k % size] periods of 1/fps, fps then
  // being a tick rate rather than a frame rate; empty for one period each.
  std::vector<int> frameTicks = {};
  // The first frame at or after each of these times (ms) is forced to be a key frame.
  std::vector<int64_t> keyFramesMs = {};
};

struct AudioSpec {
  std::string codec;  // encoder name, e.g. "aac"
  int sampleRate = 44100;
  int channels = 2;
  int streams = 1;  // each stream carries its own tone, see ToneFrequencyHz
  int64_t bitRate = 0;
  std::vector<int64_t> bitRates = {};  // stream k's rate where given, bitRate otherwise
  std::string layout = "";             // channel layout name, e.g. "5.1(side)"; empty for the default
  int toneChannels = 0;                // the tone goes to the first N channels, the rest stay silent; 0 for all
  // Stream k is tagged languages[k] and titles[k] where given (empty: untagged).
  std::vector<std::string> languages = {};
  std::vector<std::string> titles = {};
  // Every packet's bytes after the first kDamageKeep are overwritten with
  // kDamageByte before muxing, so the container is sound but the decoder is not.
  bool damaged = false;
};

// Replaces the tone: once every periodMs (not at 0) the video frame is white
// apart from the barcode band, and the audio carries a click starting on the
// same sample: clickMs of a clickHz sine at clickAmplitude, silence otherwise.
struct MarkerSpec {
  int periodMs = 1000;
  int clickMs = 10;
  int clickHz = 3000;
  double clickAmplitude = 0.8;
};

// A still picture muxed as an attached picture (cover art): a solid colour
// in a one-packet video stream.
struct CoverSpec {
  std::string codec;  // image encoder, e.g. "png"
  int width = 0;
  int height = 0;
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
};

// An audio stream no codec is known for: fixed-size blocks of pseudo-random
// bytes under a WAVE format tag that maps to no codec id. Each block lasts
// blockAlign * 8 / bitRate seconds.
struct OpaqueAudioSpec {
  int formatTag = 0;  // wFormatTag in the stream header
  int sampleRate = 8000;
  int channels = 1;
  int bitRate = 8000;
  int blockAlign = 20;
};

// A RIFF/WAVE file built byte by byte, for headers no muxer writes. The data
// chunk holds `frames` frames of 16-bit PCM: a 440 Hz tone as if sampled at
// 44100 Hz, whatever the header says.
struct WavSpec {
  int formatTag = 1;  // wFormatTag, 1 for PCM
  int channels = 2;
  int sampleRate = 44100;  // written as is, 0 included
  int bitsPerSample = 16;
  int frames = 0;
};

// One rectangle of a bitmap subtitle, filled with a single colour.
struct SubtitleRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  uint32_t argb = 0;  // palette entry, alpha in the top byte
};

struct SubtitleEvent {
  int64_t startMs = 0;
  int64_t endMs = 0;
  std::string text = "";                 // text encoders
  std::vector<SubtitleRect> rects = {};  // bitmap encoders; none clears the screen
};

// Bitmap encoders (e.g. "dvbsub") are placed on the clip's video frame and
// get an empty display set at each event's end: a DVB page otherwise stays
// up until its timeout.
struct SubtitleSpec {
  std::string codec;                       // subtitle encoder, e.g. "subrip", "dvbsub"
  std::vector<SubtitleEvent> events = {};  // in start order, not overlapping
  int streams = 1;                         // each stream carries the same events
  // Text streams: stream k's events start with prefixes[k] (e.g. an ASS override block).
  std::vector<std::string> prefixes = {};
  std::vector<std::string> languages = {};
  std::vector<std::string> titles = {};
  // Text encoders: the ASS script header (styles, play resolution); empty for the least one.
  std::string assHeader = "";
};

// A file written beside the clip: the clip's base name plus suffix (e.g. ".en.srt"), holding
// these bytes as they stand.
struct SidecarSpec {
  std::string suffix;
  std::string bytes;
};

// A file the muxer carries as an attachment (Matroska), read from an installed path.
struct AttachmentSpec {
  std::string sourcePath;
  std::string fileName;
  std::string mimeType;
};

// A file holding only the first `percent` % of another clip's bytes.
struct CutSpec {
  std::string source;  // name of a clip in the table
  int percent = 0;
};

// Pseudo-random bytes, the same for the same seed.
struct NoiseSpec {
  int64_t bytes = 0;
  uint64_t seed = 0;
};

// A span of the timeline nothing is written for: pictures starting in it and
// audio frames overlapping it are left out, and what follows keeps its times.
struct HoleSpec {
  int64_t startMs = 0;
  int64_t endMs = 0;
};

// Vorbis pages in Ogg rewritten so that the demuxer's packet times lie while the
// packets decode as before: each page holds one audio packet after emptyPackets
// zero-length ones; page granules run speedup times faster than the sound for
// runPages pages, then fall back to the sound's own time, offsetMs early. The
// last pages keep their granules, so the stream still ends where it did.
struct VorbisLieSpec {
  int emptyPackets = 3;
  int firstEmptyPackets = 250;  // on the second audio page
  int speedup = 16;
  int runPages = 8;
};

// Media data laid out in long runs per stream instead of interleaved by time: every
// stream's packets (by dts) in [0, ms), then every stream's in [ms, 2 ms), and so on;
// within a period the streams go in index order, or audio before video.
struct RunSpec {
  int64_t ms = 0;
  bool audioFirst = false;
};

// Container fields rewritten after muxing, for timings no muxer writes.
struct PatchSpec {
  int64_t headerDurationMs = 0;  // > 0: the duration the header states (Matroska, ASF)
  int64_t restartMs = 0;         // > 0, Matroska: clusters from this time on are moved back by it
  std::optional<VorbisLieSpec> vorbisLie = std::nullopt;  // Ogg
  // >= 0, Matroska: that audio track's AAC configuration names object type 0, which no
  // decoder opens, while the track still lists a known codec.
  int spoiledAudioConfig = -1;
};

// A clip is encoded from video/audio/subtitles/cover/opaque audio, or is a
// cut, noise or a hand-built WAV; the format is ignored for noise and WAV.
struct ClipSpec {
  std::string name;    // output file name
  std::string format;  // muxer name, e.g. "mp4", "matroska", "avi"
  int64_t durationMs = 0;
  std::optional<VideoSpec> video = std::nullopt;
  std::optional<AudioSpec> audio = std::nullopt;
  std::optional<SubtitleSpec> subtitles = std::nullopt;
  std::optional<MarkerSpec> markers = std::nullopt;
  std::optional<CoverSpec> cover = std::nullopt;
  std::optional<OpaqueAudioSpec> opaqueAudio = std::nullopt;
  std::vector<std::pair<std::string, std::string>> muxerOptions = {};
  std::optional<RunSpec> runs = std::nullopt;  // written in runs per stream, not interleaved
  std::optional<CutSpec> cut = std::nullopt;
  std::optional<NoiseSpec> noise = std::nullopt;
  std::optional<WavSpec> wav = std::nullopt;
  std::vector<SidecarSpec> sidecars = {};
  std::vector<AttachmentSpec> attachments = {};
  std::optional<HoleSpec> hole = std::nullopt;
  std::optional<PatchSpec> patch = std::nullopt;  // applied to the muxed file
  bool allDefault = false;                        // every video and audio stream flagged default
  bool byDefault = false;                         // written when no names are given
};

// Bumped whenever the output of an unchanged table entry changes.
inline constexpr int kGeneratorVersion = 1;
inline constexpr double kToneAmplitude = 0.5;
// AAC packets overwritten this way fail to decode, every one of them.
inline constexpr int kDamageKeep = 2;
inline constexpr uint8_t kDamageByte = 0xA5;

// Audio stream k carries a sine of 440 * (k + 1) Hz on every channel.
int ToneFrequencyHz(int audioStream);

const std::vector<ClipSpec>& Clips();
const ClipSpec* FindClip(std::string_view name);

int64_t VideoFrameCount(const ClipSpec& clip);
int64_t AudioSampleCount(const ClipSpec& clip);

// One line that changes whenever anything affecting the output does; kept
// beside each file so an up-to-date fixture is not rewritten.
std::string Describe(const ClipSpec& clip);

}  // namespace velloran::fixtures
