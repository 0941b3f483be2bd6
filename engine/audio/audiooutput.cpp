// TPlayerCore: audio output on a mixer channel of its own, the audio clock and sync correction.
#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

extern "C" {
#include <libavutil/time.h>
#include <libswresample/swresample.h>
}

#include "averror.h"
#include "avlib.h"
#include "playercore.h"

namespace velloran {

namespace {
constexpr int kCandidateRates[] = {44100, 48000, 96000, 192000};
constexpr int kOutputChannels = 2;
constexpr int kChunkSamples = 1024;
constexpr int kSilenceBytes = 1024;
// Sound that starts later than the sound before it ended, by more than this, leaves a hole.
constexpr double kHoleThreshold = 0.005;
// Holes longer than this are not filled (the timeline joins larger jumps itself).
constexpr double kLongestHole = 15.0;

// One mixer for every player in the process.
struct TMixerState {
  std::mutex MixerMutex;  // held by every output call
  std::mutex OpenLock;    // guards the fields below
  int ChosenRate = 0;     // 0 until the mixer first opened
  int UseCount = 0;       // successful channel openings; only grows
};

TMixerState& Mixer() {
  static TMixerState state;
  return state;
}

void CloseMixerAtExit() {
  TMixerState& mixer = Mixer();
  std::lock_guard lock(mixer.OpenLock);
  if (mixer.UseCount == 0) return;
  Mix_CloseAudio();
  SDL_Quit();
  mixer.UseCount = 0;
  mixer.ChosenRate = 0;
}

// Opens the mixer when no channel was ever opened; returns its rate.
int EnsureMixerOpen() {
  TMixerState& mixer = Mixer();
  std::lock_guard lock(mixer.OpenLock);
  if (mixer.UseCount > 0) return mixer.ChosenRate;
  // SIGINT and SIGTERM belong to the host: SDL's own handlers would turn them into quit
  // events that nobody reads, and the program would no longer end on them.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_AUDIO | SDL_INIT_TIMER) != 0) throw EAVError("Could not init SDL");
  AddAudioShutdownStep("mixer", CloseMixerAtExit);
  if (mixer.ChosenRate != 0) {
    if (Mix_OpenAudio(mixer.ChosenRate, AUDIO_S16SYS, kOutputChannels, kChunkSamples) == 0) return mixer.ChosenRate;
  } else {
    for (int rate : kCandidateRates)
      if (Mix_OpenAudio(rate, AUDIO_S16SYS, kOutputChannels, kChunkSamples) == 0) {
        mixer.ChosenRate = rate;
        return rate;
      }
  }
  throw EAVError(FormatText("SDL_OpenAudio:%s", SDL_GetError()));
}

int NextPowerOfTwo(int value) {
  int n = 1;
  while (n < value) n <<= 1;
  return n;
}
}  // namespace

int TPlayerCore::OpenAudioOutput() {
  if (!PlausibleAudioFormat(Audio().CodecCtx->sample_rate, Audio().CodecCtx->ch_layout.nb_channels))
    throw EAVError("Invalid sample rate or channel count");
  Audio().Stream.load()->discard = AVDISCARD_DEFAULT;
  std::memset(FAudioOut.ChunkBuffer, 0, sizeof FAudioOut.ChunkBuffer);

  const int rate = EnsureMixerOpen();
  FAudioOut.HWBufSize = NextPowerOfTwo(rate / 1000 * 46) * kOutputChannels * 2;
  FAudioOut.Target.fmt = AV_SAMPLE_FMT_S16;
  FAudioOut.Target.freq = rate;
  FAudioOut.Target.channel_layout = AV_CH_LAYOUT_STEREO;
  FAudioOut.Target.channels = kOutputChannels;
  FAudioOut.Target.frame_size = av_samples_get_buffer_size(nullptr, kOutputChannels, 1, AV_SAMPLE_FMT_S16, 1);
  FAudioOut.Target.bytes_per_sec = av_samples_get_buffer_size(nullptr, kOutputChannels, rate, AV_SAMPLE_FMT_S16, 1);
  if (FAudioOut.Target.bytes_per_sec <= 0 || FAudioOut.Target.frame_size <= 0)
    throw EAVError("av_samples_get_buffer_size failed");
  FAudioOut.Sync.Reset(static_cast<double>(FAudioOut.HWBufSize) / FAudioOut.Target.bytes_per_sec);
  FAudioOut.Clock = NAN;
  FAudioOut.ClockSerial = -1;
  FAudioOut.ClockSpeed = 1;
  FAudioOut.BufSize = 0;
  FAudioOut.BufIndex = 0;
  FAudioOut.Source = FAudioOut.Target;  // before the channel starts calling FillAudioStream
  OpenMixerChannel();
  return FAudioOut.Target.bytes_per_sec;
}

void TPlayerCore::OpenMixerChannel() {
  if (Audio().Stream == nullptr) return;
  FAudioOut.Chunk = Mix_QuickLoad_RAW(FAudioOut.ChunkBuffer, kSilenceBytes);
  if (FAudioOut.Chunk == nullptr) throw EAVError("no free channel available");
  FAudioOut.Channel = Mix_PlayChannelTimed(-1, FAudioOut.Chunk, -1, -1);
  if (FAudioOut.Channel < 0) {
    Mix_FreeChunk(FAudioOut.Chunk);
    FAudioOut.Chunk = nullptr;
    throw EAVError("no free channel available");
  }
  Mix_RegisterEffect(FAudioOut.Channel, MixerEffect, nullptr, this);
  std::lock_guard lock(Mixer().OpenLock);
  ++Mixer().UseCount;
}

void TPlayerCore::CloseMixerChannel() {
  if (FAudioOut.Channel >= 0) {
    const bool unregistered = Mix_UnregisterEffect(FAudioOut.Channel, MixerEffect) != 0;
    Mix_HaltChannel(FAudioOut.Channel);
    FAudioOut.Channel = -1;
    if (!unregistered) throw EAVError(FormatText("Can not unregister audio mixer:%s", SDL_GetError()));
  }
  if (FAudioOut.Chunk != nullptr) Mix_FreeChunk(FAudioOut.Chunk);
  FAudioOut.Chunk = nullptr;
  FreeResampler();
  av_frame_unref(FAudioOut.PlayingFrame.get());
  FAudioOut.Buf = nullptr;
  FAudioOut.BufSize = 0;
  FAudioOut.BufIndex = 0;
}

void TPlayerCore::FreeResampler() { FAudioOut.Resampler.reset(); }

void TPlayerCore::MixerEffect(int /*channel*/, void* stream, int length, void* player) {
  std::lock_guard lock(Mixer().MixerMutex);
  try {
    static_cast<TPlayerCore*>(player)->FillAudioStream(static_cast<uint8_t*>(stream), length);
  } catch (...) {
    std::memset(stream, 0, static_cast<size_t>(length));  // never let an error reach the mixer
  }
}

void TPlayerCore::FillAudioStream(uint8_t* stream, int length) {
  FAudioOut.CallbackTime = av_gettime_relative();
  while (length > 0) {
    bool silence = false;
    if (FAudioOut.BufIndex >= FAudioOut.BufSize) {
      const int size = NextAudioBuffer();
      if (size < 0) {
        if (!FPaused && (FRefresh.StartBuffered || Video().Stream == nullptr) && Audio().Frames->nb_remaining() > 0)
          ++FAudioOut.SilentBlocksWhileQueued;
        FAudioOut.Buf = FAudioOut.SilenceBuf;
        FAudioOut.BufSize =
            static_cast<unsigned>(kSilenceBytes / FAudioOut.Target.frame_size * FAudioOut.Target.frame_size);
        silence = true;
      } else {
        FAudioOut.BufSize = static_cast<unsigned>(size);
      }
      FAudioOut.BufIndex = 0;
      FAudioOut.BufIsSilence = silence;
    }
    const int n = std::min(static_cast<int>(FAudioOut.BufSize - FAudioOut.BufIndex), length);
    if (!FAudioOut.BufIsSilence && FFace.OnAudioBuffer)
      FFace.OnAudioBuffer(&FFace, FAudioOut.Buf + FAudioOut.BufIndex, n);
    std::memcpy(stream, FAudioOut.Buf + FAudioOut.BufIndex, static_cast<size_t>(n));
    stream += n;
    length -= n;
    FAudioOut.BufIndex += static_cast<unsigned>(n);
  }
  FAudioOut.WriteBufSize = static_cast<int>(FAudioOut.BufSize - FAudioOut.BufIndex);
  if (!std::isnan(FAudioOut.Clock)) {
    // The samples still to be heard, in media seconds at the speed they were made for.
    const double latency =
        static_cast<double>(2 * FAudioOut.HWBufSize + FAudioOut.WriteBufSize) / FAudioOut.Target.bytes_per_sec;
    audclk.UpdateClockAt(FAudioOut.Clock - latency * FAudioOut.ClockSpeed, FAudioOut.ClockSerial,
                         static_cast<double>(FAudioOut.CallbackTime) / 1e6);
    audclk.SetRate(FAudioOut.ClockSpeed);
    extclk.FollowClock(audclk);
  }
}

int TPlayerCore::AdjustSampleCount(int n) {
  if (MasterClockKind() == TAVClock::clAudio) return n;
  // The correction works on seconds of output: media seconds pass at the sound's speed.
  const double diff = (audclk.ClockValue() - MasterClockValue()) / audclk.Rate();
  return FAudioOut.Sync.Adjust(n, diff, FAudioOut.Source.freq);
}

// Up to one silence block of a hole of `hole` media seconds, played at `speed`; the clock
// moves over it.
int TPlayerCore::SilenceForHole(double hole, double speed) {
  const double seconds = hole / (speed > 0 ? speed : 1.0);
  const auto frames =
      std::clamp(static_cast<int>(seconds * FAudioOut.Target.freq), 1, kSilenceBytes / FAudioOut.Target.frame_size);
  FAudioOut.Buf = FAudioOut.SilenceBuf;
  FAudioOut.Clock += static_cast<double>(frames) / FAudioOut.Target.freq * speed;
  FAudioOut.ClockSpeed = speed;
  return frames * FAudioOut.Target.frame_size;
}

// Sound waits while the first pictures buffer, but not for pictures that will never come
// (a file cut off before its first picture): the picture decoder has drained with none queued.
bool TPlayerCore::SoundWaitsForPictures() const {
  if (FRefresh.StartBuffered || Video().Stream == nullptr || FStep != 0) return false;
  return !(FVideoOut.DrainedSerial == Video().Packets->Serial() && Video().Frames->nb_remaining() == 0);
}

int TPlayerCore::NextAudioBuffer() {
  if (FPaused) return -1;
  // Sound waits while the pictures buffer at the start (see HoldForStartBuffer).
  if (SoundWaitsForPictures()) return -1;
  // Held while the frame is taken so that a producer's flush cannot release it meanwhile.
  auto consume = Audio().Frames->consume_lock();
  PVideoFrame af = nullptr;
  for (;;) {
    af = Audio().Frames->peek_readable(false);
    if (af == nullptr) {
      // A step at the end of the sound (a seek to the very end) has no sound to wait for.
      if (FStep != 0 && Audio().Decoder->Finished() == Audio().Packets->Serial()) FinishStepPart(kStepAudioPart);
      return -1;
    }
    if (af->serial == Audio().Packets->Serial()) break;
    Audio().Frames->next_consumer_locked();
    if (FAbortRequest) return -1;
  }
  // A hole in the sound plays as silence, so that the clock goes on through it.
  const double hole = af->serial == FAudioOut.ClockSerial ? af->pts - FAudioOut.Clock : NAN;
  if (hole > kHoleThreshold && hole <= kLongestHole) return SilenceForHole(hole, af->speed);
  Audio().Frames->next_consumer_locked();
  // Only sound of the current sequence completes a step: after a seek the step waits for it.
  if (FStep != 0) FinishStepPart(kStepAudioPart);
  // Our own reference keeps the samples alive while they are output.
  av_frame_unref(FAudioOut.PlayingFrame.get());
  if (av_frame_ref(FAudioOut.PlayingFrame.get(), af->frame.get()) < 0) return -1;
  const double pts = af->pts;
  const double speed = af->speed;
  const int serial = af->serial;
  consume.unlock();
  AVFrame* frame = FAudioOut.PlayingFrame.get();

  const int channels = frame->ch_layout.nb_channels;
  const auto format = static_cast<AVSampleFormat>(frame->format);
  const int dataSize = av_samples_get_buffer_size(nullptr, channels, frame->nb_samples, format, 1);
  if (dataSize < 0) return -1;
  uint64_t layout = ValidChannelLayout(LayoutMask(frame->ch_layout), channels);
  if (layout == 0) {
    AVChannelLayout fallback{};
    av_channel_layout_default(&fallback, channels);
    layout = LayoutMask(fallback);
    av_channel_layout_uninit(&fallback);
  }
  const int wanted = AdjustSampleCount(frame->nb_samples);

  if (format != FAudioOut.Source.fmt || layout != FAudioOut.Source.channel_layout ||
      frame->sample_rate != FAudioOut.Source.freq || (wanted != frame->nb_samples && FAudioOut.Resampler == nullptr)) {
    FreeResampler();
    AVChannelLayout in{}, out{};
    av_channel_layout_from_mask(&in, layout);
    av_channel_layout_from_mask(&out, FAudioOut.Target.channel_layout);
    const int made = swr_alloc_set_opts2(Address(FAudioOut.Resampler), &out, FAudioOut.Target.fmt,
                                         FAudioOut.Target.freq, &in, format, frame->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    if (made < 0 || FAudioOut.Resampler == nullptr || swr_init(FAudioOut.Resampler.get()) < 0) {
      FreeResampler();
      return -1;
    }
    FAudioOut.Source.channel_layout = layout;
    FAudioOut.Source.channels = channels;
    FAudioOut.Source.freq = frame->sample_rate;
    FAudioOut.Source.fmt = format;
  }

  int size;
  if (FAudioOut.Resampler != nullptr) {
    const int64_t outCount = static_cast<int64_t>(wanted) * FAudioOut.Target.freq / frame->sample_rate + 256;
    const int outSize = av_samples_get_buffer_size(nullptr, FAudioOut.Target.channels, static_cast<int>(outCount),
                                                   FAudioOut.Target.fmt, 0);
    if (outSize < 0) return -1;
    if (wanted != frame->nb_samples &&
        swr_set_compensation(
            FAudioOut.Resampler.get(),
            static_cast<int>(static_cast<int64_t>(wanted - frame->nb_samples) * FAudioOut.Target.freq /
                             frame->sample_rate),
            static_cast<int>(static_cast<int64_t>(wanted) * FAudioOut.Target.freq / frame->sample_rate)) < 0)
      return -1;
    av_fast_malloc(Address(FAudioOut.Buf1), &FAudioOut.Buf1Size, static_cast<size_t>(outSize));
    if (FAudioOut.Buf1 == nullptr) return -1;
    uint8_t* out[] = {FAudioOut.Buf1.get()};
    const int converted = swr_convert(FAudioOut.Resampler.get(), out, static_cast<int>(outCount),
                                      const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    if (converted < 0) return -1;
    if (converted == outCount && swr_init(FAudioOut.Resampler.get()) < 0) FreeResampler();  // output was cut short
    FAudioOut.Buf = FAudioOut.Buf1.get();
    size = converted * FAudioOut.Target.channels * av_get_bytes_per_sample(FAudioOut.Target.fmt);
  } else {
    FAudioOut.Buf = frame->data[0];
    size = dataSize;
  }
  FAudioOut.Clock = std::isnan(pts) ? NAN : pts + static_cast<double>(frame->nb_samples) / frame->sample_rate * speed;
  FAudioOut.ClockSerial = serial;
  FAudioOut.ClockSpeed = speed;
  return size;
}

}  // namespace velloran
