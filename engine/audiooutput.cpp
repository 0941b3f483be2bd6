// TPlayerCore: audio output on a mixer channel of its own, the audio clock and sync correction.
#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

extern "C" {
#include <libswresample/swresample.h>
#include <libavutil/time.h>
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
  std::memset(chunk_buffer, 0, sizeof chunk_buffer);

  const int rate = EnsureMixerOpen();
  FAudioHWBufSize = NextPowerOfTwo(rate / 1000 * 46) * kOutputChannels * 2;
  audio_tgt.fmt = AV_SAMPLE_FMT_S16;
  audio_tgt.freq = rate;
  audio_tgt.channel_layout = AV_CH_LAYOUT_STEREO;
  audio_tgt.channels = kOutputChannels;
  audio_tgt.frame_size = av_samples_get_buffer_size(nullptr, kOutputChannels, 1, AV_SAMPLE_FMT_S16, 1);
  audio_tgt.bytes_per_sec = av_samples_get_buffer_size(nullptr, kOutputChannels, rate, AV_SAMPLE_FMT_S16, 1);
  if (audio_tgt.bytes_per_sec <= 0 || audio_tgt.frame_size <= 0)
    throw EAVError("av_samples_get_buffer_size failed");
  FAudioSync.Reset(static_cast<double>(FAudioHWBufSize) / audio_tgt.bytes_per_sec);
  audio_clock = NAN;
  audio_clock_serial = -1;
  audio_clock_speed = 1;
  FAudioBufSize = 0;
  audio_buf_index = 0;
  audio_src = audio_tgt;  // before the channel starts calling FillAudioStream
  OpenMixerChannel();
  return audio_tgt.bytes_per_sec;
}

void TPlayerCore::OpenMixerChannel() {
  if (Audio().Stream == nullptr) return;
  chunk_movie = Mix_QuickLoad_RAW(chunk_buffer, kSilenceBytes);
  if (chunk_movie == nullptr) throw EAVError("no free channel available");
  mix_movie_channel = Mix_PlayChannelTimed(-1, chunk_movie, -1, -1);
  if (mix_movie_channel < 0) {
    Mix_FreeChunk(chunk_movie);
    chunk_movie = nullptr;
    throw EAVError("no free channel available");
  }
  Mix_RegisterEffect(mix_movie_channel, MixerEffect, nullptr, this);
  std::lock_guard lock(Mixer().OpenLock);
  ++Mixer().UseCount;
}

void TPlayerCore::CloseMixerChannel() {
  if (mix_movie_channel >= 0) {
    const bool unregistered = Mix_UnregisterEffect(mix_movie_channel, MixerEffect) != 0;
    Mix_HaltChannel(mix_movie_channel);
    mix_movie_channel = -1;
    if (!unregistered) throw EAVError(FormatText("Can not unregister audio mixer:%s", SDL_GetError()));
  }
  if (chunk_movie != nullptr) Mix_FreeChunk(chunk_movie);
  chunk_movie = nullptr;
  FreeResampler();
  av_frame_unref(FPlayingFrame.get());
  FAudioBuf = nullptr;
  FAudioBufSize = 0;
  audio_buf_index = 0;
}

void TPlayerCore::FreeResampler() { swr_free(&FSwrCtx); }

void TPlayerCore::MixerEffect(int /*channel*/, void* stream, int length, void* player) {
  std::lock_guard lock(Mixer().MixerMutex);
  try {
    static_cast<TPlayerCore*>(player)->FillAudioStream(static_cast<uint8_t*>(stream), length);
  } catch (...) {
    std::memset(stream, 0, static_cast<size_t>(length));  // never let an error reach the mixer
  }
}

void TPlayerCore::FillAudioStream(uint8_t* stream, int length) {
  FAudioCallbackTime = av_gettime_relative();
  while (length > 0) {
    bool silence = false;
    if (audio_buf_index >= FAudioBufSize) {
      const int size = NextAudioBuffer();
      if (size < 0) {
        if (!FPaused && (FStartBuffered || Video().Stream == nullptr) && Audio().Frames->nb_remaining() > 0) ++FSilentBlocksWhileQueued;
        FAudioBuf = FSilenceBuf;
        FAudioBufSize = static_cast<unsigned>(kSilenceBytes / audio_tgt.frame_size * audio_tgt.frame_size);
        silence = true;
      } else {
        FAudioBufSize = static_cast<unsigned>(size);
      }
      audio_buf_index = 0;
      FAudioBufIsSilence = silence;
    }
    const int n = std::min(static_cast<int>(FAudioBufSize - audio_buf_index), length);
    if (!FAudioBufIsSilence && FFace.OnAudioBuffer) FFace.OnAudioBuffer(&FFace, FAudioBuf + audio_buf_index, n);
    std::memcpy(stream, FAudioBuf + audio_buf_index, static_cast<size_t>(n));
    stream += n;
    length -= n;
    audio_buf_index += static_cast<unsigned>(n);
  }
  audio_write_buf_size = static_cast<int>(FAudioBufSize - audio_buf_index);
  if (!std::isnan(audio_clock)) {
    // The samples still to be heard, in media seconds at the speed they were made for.
    const double latency = static_cast<double>(2 * FAudioHWBufSize + audio_write_buf_size) / audio_tgt.bytes_per_sec;
    audclk.UpdateClockAt(audio_clock - latency * audio_clock_speed, audio_clock_serial,
                         static_cast<double>(FAudioCallbackTime) / 1e6);
    audclk.SetRate(audio_clock_speed);
    extclk.FollowClock(audclk);
  }
}

int TPlayerCore::AdjustSampleCount(int n) {
  if (MasterClockKind() == TAVClock::clAudio) return n;
  // The correction works on seconds of output: media seconds pass at the sound's speed.
  const double diff = (audclk.ClockValue() - MasterClockValue()) / audclk.Rate();
  return FAudioSync.Adjust(n, diff, audio_src.freq);
}

// Up to one silence block of a hole of `hole` media seconds, played at `speed`; the clock
// moves over it.
int TPlayerCore::SilenceForHole(double hole, double speed) {
  const double seconds = hole / (speed > 0 ? speed : 1.0);
  const auto frames = std::clamp(static_cast<int>(seconds * audio_tgt.freq), 1, kSilenceBytes / audio_tgt.frame_size);
  FAudioBuf = FSilenceBuf;
  audio_clock += static_cast<double>(frames) / audio_tgt.freq * speed;
  audio_clock_speed = speed;
  return frames * audio_tgt.frame_size;
}

// Sound waits while the first pictures buffer, but not for pictures that will never come
// (a file cut off before its first picture): the picture decoder has drained with none queued.
bool TPlayerCore::SoundWaitsForPictures() const {
  if (FStartBuffered || Video().Stream == nullptr || FStep != 0) return false;
  return !(FPicturesDrainedSerial == Video().Packets->Serial() && Video().Frames->nb_remaining() == 0);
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
  const double hole = af->serial == audio_clock_serial ? af->pts - audio_clock : NAN;
  if (hole > kHoleThreshold && hole <= kLongestHole) return SilenceForHole(hole, af->speed);
  Audio().Frames->next_consumer_locked();
  // Only sound of the current sequence completes a step: after a seek the step waits for it.
  if (FStep != 0) FinishStepPart(kStepAudioPart);
  // Our own reference keeps the samples alive while they are output.
  av_frame_unref(FPlayingFrame.get());
  if (av_frame_ref(FPlayingFrame.get(), af->frame) < 0) return -1;
  const double pts = af->pts;
  const double speed = af->speed;
  const int serial = af->serial;
  consume.unlock();
  AVFrame* frame = FPlayingFrame.get();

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

  if (format != audio_src.fmt || layout != audio_src.channel_layout || frame->sample_rate != audio_src.freq ||
      (wanted != frame->nb_samples && FSwrCtx == nullptr)) {
    FreeResampler();
    AVChannelLayout in{}, out{};
    av_channel_layout_from_mask(&in, layout);
    av_channel_layout_from_mask(&out, audio_tgt.channel_layout);
    const int made = swr_alloc_set_opts2(&FSwrCtx, &out, audio_tgt.fmt, audio_tgt.freq, &in, format,
                                         frame->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    if (made < 0 || FSwrCtx == nullptr || swr_init(FSwrCtx) < 0) {
      FreeResampler();
      return -1;
    }
    audio_src.channel_layout = layout;
    audio_src.channels = channels;
    audio_src.freq = frame->sample_rate;
    audio_src.fmt = format;
  }

  int size;
  if (FSwrCtx != nullptr) {
    const int64_t outCount = static_cast<int64_t>(wanted) * audio_tgt.freq / frame->sample_rate + 256;
    const int outSize =
        av_samples_get_buffer_size(nullptr, audio_tgt.channels, static_cast<int>(outCount), audio_tgt.fmt, 0);
    if (outSize < 0) return -1;
    if (wanted != frame->nb_samples &&
        swr_set_compensation(FSwrCtx,
                             static_cast<int>(static_cast<int64_t>(wanted - frame->nb_samples) * audio_tgt.freq /
                                              frame->sample_rate),
                             static_cast<int>(static_cast<int64_t>(wanted) * audio_tgt.freq / frame->sample_rate)) < 0)
      return -1;
    av_fast_malloc(&FAudioBuf1, &audio_buf1_size, static_cast<size_t>(outSize));
    if (FAudioBuf1 == nullptr) return -1;
    uint8_t* out[] = {FAudioBuf1};
    const int converted = swr_convert(FSwrCtx, out, static_cast<int>(outCount),
                                      const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    if (converted < 0) return -1;
    if (converted == outCount && swr_init(FSwrCtx) < 0) FreeResampler();  // output was cut short
    FAudioBuf = FAudioBuf1;
    size = converted * audio_tgt.channels * av_get_bytes_per_sample(audio_tgt.fmt);
  } else {
    FAudioBuf = frame->data[0];
    size = dataSize;
  }
  audio_clock = std::isnan(pts) ? NAN : pts + static_cast<double>(frame->nb_samples) / frame->sample_rate * speed;
  audio_clock_serial = serial;
  audio_clock_speed = speed;
  return size;
}

}  // namespace velloran
