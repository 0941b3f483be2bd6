/*
 * Turns a clip description into a file on disk. Noise, cuts and hand-built WAV files are written
 * directly, and every other clip goes through a MediaWriter. For a muxed clip, each stream becomes
 * a Source whose emit closure paints or synthesizes one item and advances that stream's own clock.
 * GenerateClip then runs the Source with the earliest next time, again and again, until all are
 * done; it then finishes the writer and, if the clip asks, patches the container bytes. EnsureClip
 * adds a stamp file holding Describe(clip), writes to a .partial name, and renames the file into
 * place only on success.
 */
#include "generate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "painter.h"
#include "patch.h"
#include "tone.h"
#include "writer.h"

namespace velloran::fixtures {
namespace {

// One stream's content, produced item by item in presentation order.
struct Source {
  AVRational timeBase{1, 1};  // of `next`
  int64_t next = 0;           // time of the next item
  // Set once the stream has nothing left to send; the scheduler skips done sources, so a source
  // that starts done is never called.
  bool done = false;
  std::function<void(Source&)> emit;  // writes the next item, then advances `next` or sets `done`
};

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string, not an
// exception.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates and replaces the file; a failed open or write is caught only at the flush, where it
// throws with the path.
void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

// splitmix64: a fixed, portable sequence for a given seed.
uint64_t NextRandom(uint64_t& state) {
  // Each call steps the state and mixes the result, so the same seed gives the same words on every
  // platform.
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Uses one 64-bit word per 8 bytes, lowest byte first; a short tail still uses a whole word, so 10
// bytes advance the state twice and keep 2 bytes of the second word.
void FillRandom(char* bytes, size_t size, uint64_t& state) {
  for (size_t i = 0; i < size; i += 8) {
    const uint64_t word = NextRandom(state);
    for (size_t k = 0; k < 8 && i + k < size; ++k) bytes[i + k] = static_cast<char>(word >> (8 * k));
  }
}

// The seed is copied into a local state, so equal specs always give byte-identical files.
void WriteNoise(const NoiseSpec& noise, const std::filesystem::path& file) {
  std::string bytes(static_cast<size_t>(noise.bytes), '\0');
  uint64_t state = noise.seed;
  FillRandom(bytes.data(), bytes.size(), state);
  WriteFile(file, bytes);
}

// Renders the source clip in full into this same file, then truncates it to the kept percentage,
// rounding down: a 1,000,003-byte file cut at 50 keeps 500,001 bytes. The counts returned describe
// the whole clip, not the kept part.
GenerateResult WriteCut(const CutSpec& cut, const std::filesystem::path& file) {
  const ClipSpec* source = FindClip(cut.source);
  if (source == nullptr) throw std::runtime_error("cut of unknown clip " + cut.source);
  // Both bounds are excluded, so a cut always removes something and keeps a share.
  if (cut.percent <= 0 || cut.percent >= 100) throw std::runtime_error("cut must keep 1-99 % of " + cut.source);
  const GenerateResult whole = GenerateClip(*source, file);
  const uintmax_t size = std::filesystem::file_size(file);
  std::filesystem::resize_file(file, size * static_cast<uintmax_t>(cut.percent) / 100);
  return whole;
}

// Appends the low `bytes` bytes of value, least significant first, as RIFF fields are stored.
void PutLE(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// Builds a 44-byte RIFF/WAVE header (RIFF, fmt and data chunk headers) followed by interleaved
// 16-bit samples, with every channel carrying the same value.
GenerateResult WriteWav(const WavSpec& wav, const std::filesystem::path& file) {
  if (wav.bitsPerSample != 16 || wav.channels <= 0 || wav.frames < 0) {
    throw std::runtime_error("hand-built WAV needs 16-bit samples and at least one channel");
  }
  // One frame holds one 2-byte sample per channel: stereo gives 4 bytes a frame, so 1000 frames
  // make 4000 data bytes.
  const uint32_t blockAlign = static_cast<uint32_t>(wav.channels) * 2;
  const uint32_t dataBytes = blockAlign * static_cast<uint32_t>(wav.frames);
  std::string out = "RIFF";
  // The RIFF size counts everything after the field itself: the WAVE tag, the 8-byte fmt header
  // and its 16-byte body, and the data header and samples. With 4000 data bytes this gives 4 + 24
  // + 4008 = 4036.
  PutLE(out, 4 + (8 + 16) + (8 + dataBytes), 4);
  out += "WAVEfmt ";
  PutLE(out, 16, 4);
  PutLE(out, static_cast<uint32_t>(wav.formatTag), 2);
  PutLE(out, static_cast<uint32_t>(wav.channels), 2);
  PutLE(out, static_cast<uint32_t>(wav.sampleRate), 4);
  PutLE(out, static_cast<uint32_t>(wav.sampleRate) * blockAlign, 4);  // bytes per second
  PutLE(out, blockAlign, 2);
  PutLE(out, static_cast<uint32_t>(wav.bitsPerSample), 2);
  out += "data";
  PutLE(out, dataBytes, 4);
  const ToneSynth tone(ToneFrequencyHz(0), 44100, kToneAmplitude);
  for (int i = 0; i < wav.frames; ++i) {
    // The synth's sample is scaled to the 16-bit range and rounded; its two's-complement bits are
    // then written once per channel.
    const auto value = static_cast<int16_t>(std::lround(tone.Sample(i) * 32767.0));
    for (int c = 0; c < wav.channels; ++c) PutLE(out, static_cast<uint16_t>(value), 2);
  }
  WriteFile(file, out);
  // Only the frame count is reported; videoFrames stays zero.
  return GenerateResult{.audioSamples = wav.frames};
}

// True when frame `index`, shown at index * fpsDen / fpsNum s, starts a
// marker period (other than the first).
bool IsMarkerFrame(const MarkerSpec& markers, const VideoSpec& video, int64_t index) {
  // Multiplying through avoids fractions. The time in ms is ticks*1000*fpsDen/fpsNum, and it is a
  // multiple of periodMs exactly when ticks*1000*fpsDen divides by periodMs*fpsNum. At 25/1 fps
  // with a 1000 ms period, tick 25 gives 25000 % 25000 == 0, so ticks 25, 50, … flash.
  return index > 0 && index * 1000 * video.fpsDen % (int64_t{markers.periodMs} * video.fpsNum) == 0;
}

// With markers, every audio stream carries the same clicks; otherwise stream k gets its own tone
// frequency, so streams can be told apart by ear or by analysis. The synth is shared so the emit
// closure can hold it by value.
std::shared_ptr<const Synth> AudioContent(const ClipSpec& clip, int stream) {
  const AudioSpec& audio = *clip.audio;
  if (const auto& m = clip.markers) {
    return std::make_shared<ClickSynth>(audio.sampleRate, m->periodMs, m->clickMs, m->clickHz, m->clickAmplitude);
  }
  return std::make_shared<ToneSynth>(ToneFrequencyHz(stream), audio.sampleRate, kToneAmplitude, audio.toneChannels);
}

// Audio stream k's settings: its own bit rate where the clip gives one.
AudioSpec StreamAudio(const AudioSpec& audio, int k) {
  // Streams past the end of bitRates keep the clip's common bitRate.
  AudioSpec spec = audio;
  if (static_cast<size_t>(k) < audio.bitRates.size()) spec.bitRate = audio.bitRates[static_cast<size_t>(k)];
  return spec;
}

// Milliseconds from the start of frame time `ticks` (periods of 1/fps).
int64_t TicksToMs(int64_t ticks, const VideoSpec& video) { return ticks * 1000 * video.fpsDen / video.fpsNum; }

// Variable-rate clips cycle through frameTicks, so frame i lasts frameTicks[i mod size]: {1,2}
// gives frame times 0, 1, 3, 4, 6. Without a list every frame lasts one tick.
int64_t FrameTicks(const VideoSpec& video, int64_t index) {
  if (video.frameTicks.empty()) return 1;
  return video.frameTicks[static_cast<size_t>(index) % video.frameTicks.size()];
}

// The hole is half-open, so a time equal to endMs is outside it; a clip without a hole drops
// nothing.
bool InHole(const ClipSpec& clip, int64_t ms) { return clip.hole && ms >= clip.hole->startMs && ms < clip.hole->endMs; }

// True when the span [fromMs, toMs) overlaps the clip's hole.
bool MeetsHole(const ClipSpec& clip, int64_t fromMs, int64_t toMs) {
  // Touching ends do not count: a span ending exactly at startMs, or starting exactly at endMs,
  // stays outside.
  return clip.hole && fromMs < clip.hole->endMs && toMs > clip.hole->startMs;
}

// True when a frame at `ms` is the first at or after the next forced key frame
// time; moves `nextKey` past every time it reaches.
bool ForcedKey(const VideoSpec& video, int64_t ms, size_t& nextKey) {
  bool key = false;
  // Several key times passed within one frame interval collapse into a single key frame; the
  // single forward scan assumes keyFramesMs ascends.
  for (; nextKey < video.keyFramesMs.size() && ms >= video.keyFramesMs[nextKey]; ++nextKey) key = true;
  return key;
}

// Picture number `index`, shown at `ticks`, as the clip draws it.
void PaintClipFrame(AVFrame* frame, const ClipSpec& clip, int64_t ticks, int64_t index) {
  // The marker test uses the frame's time in ticks, not its index, so with variable durations
  // flashes follow the clock. Markers take precedence over a flat luma, and a flatLuma of 0 or
  // below selects the moving pattern.
  if (clip.markers && IsMarkerFrame(*clip.markers, *clip.video, ticks)) {
    PaintFlashFrame(frame, index);
  } else if (clip.video->flatLuma > 0) {
    PaintFlatFrame(frame, index, static_cast<uint8_t>(clip.video->flatLuma));
  } else {
    PaintVideoFrame(frame, index);
  }
}

// Fills a packed 3-byte-per-pixel picture in red, green, blue order, stepping rows by linesize so
// padding bytes are left untouched.
void PaintSolid(AVFrame* frame, const CoverSpec& cover) {
  for (int y = 0; y < frame->height; ++y) {
    uint8_t* row = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
    for (int x = 0; x < frame->width; ++x) {
      row[3 * x] = cover.red;
      row[3 * x + 1] = cover.green;
      row[3 * x + 2] = cover.blue;
    }
  }
}

// Rewrites the muxed file's fields as the clip's patch says.
void PatchMuxed(const ClipSpec& clip, const std::filesystem::path& file) {
  // Needs clip.patch to be set. An ogg clip without vorbisLie falls through to the error branch,
  // as does any format not listed.
  const PatchSpec& patch = *clip.patch;
  std::string bytes = ReadFile(file);
  if (clip.format == "ogg" && patch.vorbisLie) {
    PatchOggVorbisTimes(bytes, *patch.vorbisLie);
  } else if (clip.format == "matroska") {
    PatchMatroskaTimes(bytes, patch.restartMs, patch.headerDurationMs);
    // A negative spoiledAudioConfig leaves the codec configuration alone; otherwise it picks a
    // track by its order among audio tracks only.
    if (patch.spoiledAudioConfig >= 0) SpoilMatroskaAudioConfig(bytes, patch.spoiledAudioConfig);
  } else if (clip.format == "asf") {
    PatchAsfDuration(bytes, patch.headerDurationMs);
  } else {
    throw std::runtime_error("no patch for " + clip.format + " files like " + clip.name);
  }
  WriteFile(file, bytes);
}

}  // namespace

// Item k of a per-stream list, "" past its end.
static std::string ItemOr(const std::vector<std::string>& items, int k) {
  return static_cast<size_t>(k) < items.size() ? items[static_cast<size_t>(k)] : std::string();
}

// Each sidecar sits next to the clip with the extension replaced by its suffix, so a.mkv with
// suffix .srt gives a.srt; two sidecars with the same suffix overwrite each other.
static void WriteSidecars(const ClipSpec& clip, const std::filesystem::path& file) {
  for (const SidecarSpec& side : clip.sidecars) {
    std::filesystem::path path = file;
    path.replace_extension(side.suffix);
    WriteFile(path, side.bytes);
  }
}

GenerateResult GenerateClip(const ClipSpec& clip, const std::filesystem::path& file) {
  // The special kinds are tested in this order, so a clip that sets several is written as the
  // first one found; noise reports zero counts.
  if (clip.noise) {
    WriteNoise(*clip.noise, file);
    return {};
  }
  if (clip.cut) return WriteCut(*clip.cut, file);
  if (clip.wav) return WriteWav(*clip.wav, file);

  // The emit closures below hold the writer and clip by reference, so they are run only inside
  // this call.
  MediaWriter writer(file.string(), clip.format);
  const int64_t frames = VideoFrameCount(clip);
  const int64_t samples = AudioSampleCount(clip);
  // Streams are numbered video, audio, opaque audio, subtitles, cover; at
  // equal times subtitles go first, then video, then audio.
  std::vector<Source> sources;

  if (const auto& video = clip.video) {
    for (int k = 0; k < video->streams; ++k) {
      // Each of the `streams` video streams is painted with the same pictures.
      const int stream = writer.AddVideo(*video);
      if (clip.allDefault) writer.MarkDefault(stream);
      // The video time base is one frame period (fpsDen/fpsNum s), so `next` counts periods: at
      // 30000/1001 fps one tick is 1001/30000 s.
      sources.push_back(Source{
          .timeBase = AVRational{video->fpsDen, video->fpsNum},
          .done = frames == 0,
          .emit = [&writer, &clip, stream, frames, index = int64_t{0}, nextKey = size_t{0}](Source& src) mutable {
            const VideoSpec& spec = *clip.video;
            // The hole and forced-key tests work in milliseconds, rounded down from the tick time.
            const int64_t ms = TicksToMs(src.next, spec);
            // nextKey advances even for frames dropped by the hole, so a key time inside the hole
            // forces no key frame.
            const bool key = ForcedKey(spec, ms, nextKey);
            // Frames in the hole are skipped while the clock and index still advance, which leaves
            // a gap in the presentation times.
            if (!InHole(clip, ms)) {
              PAVFrame frame = writer.NewVideoFrame(stream);
              PaintClipFrame(frame.get(), clip, src.next, index);
              if (key) frame->pict_type = AV_PICTURE_TYPE_I;
              // Only variable-rate frames say how long they last.
              const int64_t ticks = spec.frameTicks.empty() ? 0 : FrameTicks(spec, index);
              writer.Send(stream, std::move(frame), src.next, ticks);
            }
            // The index also counts dropped frames, so barcodes, painted content and the
            // frameTicks cycle all follow each frame's slot in the full sequence.
            src.next += FrameTicks(spec, index);
            // Done once `frames` slots have been stepped through, dropped ones included.
            src.done = ++index >= frames;
          }});
    }
  }
  if (const auto& audio = clip.audio) {
    for (int k = 0; k < audio->streams; ++k) {
      // Each audio stream gets its own bit rate, language and title, with empty strings where the
      // lists are short.
      const int stream = writer.AddAudio(StreamAudio(*audio, k));
      writer.Tag(stream, ItemOr(audio->languages, k), ItemOr(audio->titles, k));
      if (clip.allDefault) writer.MarkDefault(stream);
      // The audio time base is one sample, so `next` counts samples from zero.
      sources.push_back(Source{.timeBase = AVRational{1, audio->sampleRate},
                               .done = samples == 0,
                               .emit = [&writer, &clip, stream, samples, synth = AudioContent(clip, k)](Source& src) {
                                 const int rate = clip.audio->sampleRate;
                                 // Every frame holds the encoder's frame size except the last,
                                 // which holds only what remains: 1024-sample frames over 2500
                                 // samples give 1024, 1024 and 452.
                                 const int count = static_cast<int>(
                                     std::min<int64_t>(writer.AudioFrameSize(stream), samples - src.next));
                                 // Whole frames are left out, so every frame sent but the last stays full.
                                 if (!MeetsHole(clip, src.next * 1000 / rate, (src.next + count) * 1000 / rate)) {
                                   PAVFrame frame = writer.NewAudioFrame(stream, count);
                                   // The synth is given the absolute sample position, not a count
                                   // of frames sent.
                                   synth->Fill(frame.get(), src.next);
                                   writer.Send(stream, std::move(frame), src.next);
                                 }
                                 // The clock advances for frames dropped by the hole too.
                                 src.next += count;
                                 src.done = src.next >= samples;
                               }});
    }
  }
  if (const auto& opaque = clip.opaqueAudio) {
    const int stream = writer.AddOpaqueAudio(*opaque);
    // The samples per block are blockAlign*8*sampleRate/bitRate: 1024-byte blocks at 8000 Hz and
    // 64000 bit/s last 65,536,000/64,000 = 1024 samples.
    const int64_t bits = int64_t{opaque->blockAlign} * 8 * opaque->sampleRate;
    if (opaque->bitRate <= 0 || bits % opaque->bitRate != 0) {
      throw std::runtime_error("opaque audio blocks must last a whole number of samples");
    }
    const int64_t blockSamples = bits / opaque->bitRate;
    // The total length comes from the clip's duration, rounded down to whole samples; blocks are
    // not shortened, so the last may run past it.
    const int64_t total = clip.durationMs * opaque->sampleRate / 1000;
    sources.push_back(Source{.timeBase = AVRational{1, opaque->sampleRate},
                             .done = total == 0,
                             .emit = [&writer, stream, blockSamples, total,
                                      block = std::vector<uint8_t>(static_cast<size_t>(opaque->blockAlign)),
                                      state = uint64_t{1}](Source& src) mutable {
                               // One buffer is refilled for each block, so blocks differ from each
                               // other while the sequence stays reproducible.
                               FillRandom(reinterpret_cast<char*>(block.data()), block.size(), state);
                               writer.SendRaw(stream, block, src.next, blockSamples);
                               src.next += blockSamples;
                               src.done = src.next >= total;
                             }});
  }
  if (clip.subtitles) {
    for (int k = 0; k < clip.subtitles->streams; ++k) {
      // With video in the clip, subtitle streams are also given the picture's width and height.
      const int stream = clip.video ? writer.AddSubtitle(*clip.subtitles, clip.video->width, clip.video->height)
                                    : writer.AddSubtitle(*clip.subtitles);
      writer.Tag(stream, ItemOr(clip.subtitles->languages, k), ItemOr(clip.subtitles->titles, k));
      // Bitmap streams clear the screen at each event's end.
      std::vector<SubtitleEvent> streamEvents;
      for (const SubtitleEvent& e : clip.subtitles->events) {
        streamEvents.push_back(e);
        // Only non-empty texts get the stream's prefix, so empty events stay empty and streams
        // differ by prefix.
        if (!e.text.empty()) streamEvents.back().text = ItemOr(clip.subtitles->prefixes, k) + e.text;
        // The clearing event is empty and has zero length at the end time, so an event from 1000
        // to 2500 ms is followed by one from 2500 to 2500 ms.
        if (writer.IsBitmap(stream)) streamEvents.push_back(SubtitleEvent{.startMs = e.endMs, .endMs = e.endMs});
      }
      const bool empty = streamEvents.empty();
      // `next` follows the events in list order, not sorted by start time.
      const int64_t first = empty ? 0 : streamEvents.front().startMs;
      // Inserted at the front because the scheduler keeps the first source on ties, so subtitles
      // win equal times; with several subtitle streams, the one added later comes first.
      sources.insert(sources.begin(), Source{.timeBase = AVRational{1, 1000},
                                             .next = first,
                                             .done = empty,
                                             .emit = [&writer, stream, list = std::move(streamEvents),
                                                      i = size_t{0}](Source& src) mutable {
                                               // The list is never empty here, because a source
                                               // built from an empty list starts done.
                                               writer.SendSubtitle(stream, list[i]);
                                               if (++i < list.size()) {
                                                 src.next = list[i].startMs;
                                               } else {
                                                 src.done = true;
                                               }
                                             }});
    }
  }
  int cover = -1;
  // The cover stream, attachments and run settings all have to be set up before Begin.
  if (clip.cover) cover = writer.AddPicture(*clip.cover);
  for (const AttachmentSpec& attachment : clip.attachments) writer.AddAttachment(attachment);
  if (clip.runs) writer.WriteInRuns(*clip.runs);
  writer.Begin(clip.muxerOptions);

  if (cover >= 0) {
    // The cover picture is sent once, at time 0, before any other stream's data.
    PAVFrame frame = writer.NewVideoFrame(cover);
    PaintSolid(frame.get(), *clip.cover);
    writer.Send(cover, std::move(frame), 0);
  }
  // Feed the encoders in presentation-time order so the muxer interleaves
  // without buffering much.
  for (;;) {
    Source* earliest = nullptr;
    for (Source& src : sources) {
      if (src.done) continue;
      // av_compare_ts compares times in different bases exactly; the strict < keeps the earlier
      // source on ties, which gives subtitles, then video, then audio at equal times.
      if (earliest == nullptr || av_compare_ts(src.next, src.timeBase, earliest->next, earliest->timeBase) < 0) {
        earliest = &src;
      }
    }
    // The loop ends only when every source has set done.
    if (earliest == nullptr) break;
    earliest->emit(*earliest);
  }
  // Finish comes before the patch, so the patch reads the complete file.
  writer.Finish();
  if (clip.patch) PatchMuxed(clip, file);
  // audioSamples is per audio stream; opaque audio blocks are not counted.
  return GenerateResult{.videoFrames = frames, .audioSamples = samples};
}

bool EnsureClip(const ClipSpec& clip, const std::filesystem::path& dir, std::string& summary) {
  const std::filesystem::path file = dir / clip.name;
  const std::filesystem::path stamp = dir / (".stamp-" + clip.name);
  // The description plus a newline is the stamp's whole content; any change to it makes the clip
  // rebuild.
  const std::string description = Describe(clip) + "\n";
  // Skipping needs both the file and a matching stamp; a file without its stamp is rewritten.
  if (std::filesystem::exists(file) && std::filesystem::exists(stamp) && ReadFile(stamp) == description) {
    summary = "up to date " + file.string();
    return false;
  }

  // The stamp is removed first, so a run that fails or is interrupted leaves no stamp, and the
  // next run rebuilds.
  std::filesystem::remove(stamp);
  const std::filesystem::path partial = dir / (clip.name + ".partial");
  GenerateResult result;
  try {
    result = GenerateClip(clip, partial);
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    throw;
  }
  // rename replaces any existing file at the final name.
  std::filesystem::rename(partial, file);
  WriteSidecars(clip, file);
  // The stamp is written last, after the file and its sidecars exist.
  WriteFile(stamp, description);

  std::ostringstream line;
  line << "wrote " << file.string() << " (" << std::filesystem::file_size(file) << " bytes";
  if (clip.video) line << ", " << result.videoFrames << " video frames";
  if (clip.audio) {
    // Audio is reported as streams times per-stream samples, such as 2x48000.
    line << ", " << clip.audio->streams << "x" << result.audioSamples << " audio samples";
  }
  if (clip.subtitles) line << ", " << clip.subtitles->events.size() << " subtitle events";
  if (clip.cover) line << ", a cover picture";
  if (clip.opaqueAudio) line << ", an opaque audio stream";
  if (clip.wav) line << ", " << result.audioSamples << " PCM frames";
  if (clip.cut) line << ", first " << clip.cut->percent << "% of " << clip.cut->source;
  line << ")";
  summary = line.str();
  return true;
}

}  // namespace velloran::fixtures
