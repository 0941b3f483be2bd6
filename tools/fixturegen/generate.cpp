#include "generate.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "painter.h"
#include "tone.h"
#include "writer.h"

namespace velloran::fixtures {
namespace {

struct AudioTrack {
  int stream = -1;
  ToneSynth synth;
  int64_t next = 0;  // next sample number
};

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

// splitmix64: a fixed, portable sequence for a given seed.
uint64_t NextRandom(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

void WriteNoise(const NoiseSpec& noise, const std::filesystem::path& file) {
  std::string bytes(static_cast<size_t>(noise.bytes), '\0');
  uint64_t state = noise.seed;
  for (size_t i = 0; i < bytes.size(); i += 8) {
    const uint64_t word = NextRandom(state);
    for (size_t k = 0; k < 8 && i + k < bytes.size(); ++k) bytes[i + k] = static_cast<char>(word >> (8 * k));
  }
  WriteFile(file, bytes);
}

GenerateResult WriteCut(const CutSpec& cut, const std::filesystem::path& file) {
  const ClipSpec* source = FindClip(cut.source);
  if (source == nullptr) throw std::runtime_error("cut of unknown clip " + cut.source);
  if (cut.percent <= 0 || cut.percent >= 100) throw std::runtime_error("cut must keep 1-99 % of " + cut.source);
  const GenerateResult whole = GenerateClip(*source, file);
  const uintmax_t size = std::filesystem::file_size(file);
  std::filesystem::resize_file(file, size * static_cast<uintmax_t>(cut.percent) / 100);
  return whole;
}

}  // namespace

GenerateResult GenerateClip(const ClipSpec& clip, const std::filesystem::path& file) {
  if (clip.noise) {
    WriteNoise(*clip.noise, file);
    return {};
  }
  if (clip.cut) return WriteCut(*clip.cut, file);

  MediaWriter writer(file.string(), clip.format);
  int video = -1;
  int subtitle = -1;
  std::vector<AudioTrack> audio;
  if (clip.video) video = writer.AddVideo(*clip.video);
  if (clip.audio) {
    for (int k = 0; k < clip.audio->streams; ++k) {
      audio.push_back(AudioTrack{.stream = writer.AddAudio(*clip.audio),
                                 .synth = ToneSynth(ToneFrequencyHz(k), clip.audio->sampleRate,
                                                    kToneAmplitude)});
    }
  }
  if (clip.subtitles) subtitle = writer.AddSubtitle(*clip.subtitles);
  writer.Begin(clip.muxerOptions);

  const int64_t frames = VideoFrameCount(clip);
  const int64_t samples = AudioSampleCount(clip);
  const std::vector<SubtitleEvent> noEvents;
  const std::vector<SubtitleEvent>& events = clip.subtitles ? clip.subtitles->events : noEvents;
  int64_t nextFrame = 0;
  size_t nextEvent = 0;
  // Feed the encoders in presentation-time order so the muxer interleaves
  // without buffering much.
  for (;;) {
    AudioTrack* earliest = nullptr;
    for (AudioTrack& track : audio) {
      if (track.next >= samples) continue;
      if (earliest == nullptr || track.next < earliest->next) earliest = &track;
    }
    const bool videoLeft = nextFrame < frames;
    const bool eventLeft = nextEvent < events.size();
    if (!videoLeft && earliest == nullptr && !eventLeft) break;

    if (eventLeft) {
      const int64_t start = events[nextEvent].startMs;
      const bool beforeVideo =
          !videoLeft ||
          av_compare_ts(start, AVRational{1, 1000}, nextFrame, AVRational{clip.video->fpsDen, clip.video->fpsNum}) <= 0;
      const bool beforeAudio =
          earliest == nullptr ||
          av_compare_ts(start, AVRational{1, 1000}, earliest->next, AVRational{1, clip.audio->sampleRate}) <= 0;
      if (beforeVideo && beforeAudio) {
        writer.SendSubtitle(subtitle, events[nextEvent++]);
        continue;
      }
    }

    const bool takeVideo =
        videoLeft && (earliest == nullptr ||
                      av_compare_ts(nextFrame, AVRational{clip.video->fpsDen, clip.video->fpsNum},
                                    earliest->next, AVRational{1, clip.audio->sampleRate}) <= 0);
    if (takeVideo) {
      FramePtr frame = writer.NewVideoFrame(video);
      PaintVideoFrame(frame.get(), nextFrame);
      writer.Send(video, std::move(frame), nextFrame);
      ++nextFrame;
    } else {
      const int count = static_cast<int>(
          std::min<int64_t>(writer.AudioFrameSize(earliest->stream), samples - earliest->next));
      FramePtr frame = writer.NewAudioFrame(earliest->stream, count);
      earliest->synth.Fill(frame.get(), earliest->next);
      writer.Send(earliest->stream, std::move(frame), earliest->next);
      earliest->next += count;
    }
  }
  writer.Finish();
  return GenerateResult{.videoFrames = frames, .audioSamples = samples};
}

bool EnsureClip(const ClipSpec& clip, const std::filesystem::path& dir, std::string& summary) {
  const std::filesystem::path file = dir / clip.name;
  const std::filesystem::path stamp = dir / (".stamp-" + clip.name);
  const std::string description = Describe(clip) + "\n";
  if (std::filesystem::exists(file) && std::filesystem::exists(stamp) &&
      ReadFile(stamp) == description) {
    summary = "up to date " + file.string();
    return false;
  }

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
  std::filesystem::rename(partial, file);
  WriteFile(stamp, description);

  std::ostringstream line;
  line << "wrote " << file.string() << " (" << std::filesystem::file_size(file) << " bytes";
  if (clip.video) line << ", " << result.videoFrames << " video frames";
  if (clip.audio) {
    line << ", " << clip.audio->streams << "x" << result.audioSamples << " audio samples";
  }
  if (clip.subtitles) line << ", " << clip.subtitles->events.size() << " subtitle events";
  if (clip.cut) line << ", first " << clip.cut->percent << "% of " << clip.cut->source;
  line << ")";
  summary = line.str();
  return true;
}

}  // namespace velloran::fixtures
