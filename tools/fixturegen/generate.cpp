#include "generate.h"

#include <algorithm>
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

}  // namespace

GenerateResult GenerateClip(const ClipSpec& clip, const std::filesystem::path& file) {
  MediaWriter writer(file.string(), clip.format);
  int video = -1;
  std::vector<AudioTrack> audio;
  if (clip.video) video = writer.AddVideo(*clip.video);
  if (clip.audio) {
    for (int k = 0; k < clip.audio->streams; ++k) {
      audio.push_back(AudioTrack{.stream = writer.AddAudio(*clip.audio),
                                 .synth = ToneSynth(ToneFrequencyHz(k), clip.audio->sampleRate,
                                                    kToneAmplitude)});
    }
  }
  writer.Begin();

  const int64_t frames = VideoFrameCount(clip);
  const int64_t samples = AudioSampleCount(clip);
  int64_t nextFrame = 0;
  // Feed the encoders in presentation-time order so the muxer interleaves
  // without buffering much.
  for (;;) {
    AudioTrack* earliest = nullptr;
    for (AudioTrack& track : audio) {
      if (track.next >= samples) continue;
      if (earliest == nullptr || track.next < earliest->next) earliest = &track;
    }
    const bool videoLeft = nextFrame < frames;
    if (!videoLeft && earliest == nullptr) break;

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
  line << ")";
  summary = line.str();
  return true;
}

}  // namespace velloran::fixtures
