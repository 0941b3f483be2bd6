// TPlayerCore: the audio thread (decode, filter graph with volume to signed 16-bit, sample queue).
#include <cmath>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
}

#include "averror.h"
#include "avhandles.h"
#include "filterchain.h"
#include "playbackspeed.h"
#include "playercore.h"

namespace velloran {

namespace {
// Two decimals with a full stop whatever the locale.
std::string VolumeText(double volume) {
  const long hundredths = std::lround(volume * 100.0);
  const long whole = std::labs(hundredths) / 100;
  return FormatText("%s%ld.%02ld", hundredths < 0 ? "-" : "", whole, std::labs(hundredths) % 100);
}

std::string LayoutText(uint64_t mask) {
  AVChannelLayout layout{};
  av_channel_layout_from_mask(&layout, mask);
  char text[128] = {};
  av_channel_layout_describe(&layout, text, sizeof text);
  av_channel_layout_uninit(&layout);
  return text;
}
}  // namespace

void TPlayerCore::FreeAudioGraph() {
  std::lock_guard lock(FVolumeLock);
  FAudioFilter.Graph.reset();
  FAudioFilter.Source = nullptr;
  FAudioFilter.Sink = nullptr;
  FVolumeCtx = nullptr;
}

int TPlayerCore::ConfigureAudioGraph(bool forceOutputFormat) {
  FreeAudioGraph();
  FAudioFilter.Graph.reset(avfilter_graph_alloc());
  if (FAudioFilter.Graph == nullptr) throw EAVError("Can not create filter");
  av_opt_set(FAudioFilter.Graph.get(), "aresample_swr_opts", "", 0);

  const TAudioParams& src = FAudioFilter.Input;
  std::string args = FormatText("sample_rate=%d:sample_fmt=%s:channels=%d:time_base=%d/%d", src.freq,
                                av_get_sample_fmt_name(src.fmt), src.channels, 1, src.freq);
  if (src.channel_layout != 0)
    args += FormatText(":channel_layout=0x%llx", static_cast<unsigned long long>(src.channel_layout));

  AVFilterContext* source = nullptr;
  AVFilterContext* sink = nullptr;
  if (avfilter_graph_create_filter(&source, avfilter_get_by_name("abuffer"), "player_abuffer", args.c_str(), nullptr,
                                   FAudioFilter.Graph.get()) < 0 ||
      avfilter_graph_create_filter(&sink, avfilter_get_by_name("abuffersink"), "player_abuffersink", nullptr, nullptr,
                                   FAudioFilter.Graph.get()) < 0)
    throw EAVError("Can not create filter");

  const AVSampleFormat formats[] = {AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_NONE};
  bool ok = av_opt_set_int_list(sink, "sample_fmts", formats, AV_SAMPLE_FMT_NONE, AV_OPT_SEARCH_CHILDREN) >= 0 &&
            av_opt_set_int(sink, "all_channel_counts", 1, AV_OPT_SEARCH_CHILDREN) >= 0;
  if (ok && forceOutputFormat) {
    const int rates[] = {FAudioOut.Target.freq, -1};
    ok = av_opt_set_int(sink, "all_channel_counts", 0, AV_OPT_SEARCH_CHILDREN) >= 0 &&
         av_opt_set(sink, "ch_layouts", LayoutText(FAudioOut.Target.channel_layout).c_str(), AV_OPT_SEARCH_CHILDREN) >=
             0 &&
         av_opt_set_int_list(sink, "sample_rates", rates, -1, AV_OPT_SEARCH_CHILDREN) >= 0;
  }
  if (!ok) throw EAVError("Can not create filter");

  AVFilterContext* volume = nullptr;
  if (avfilter_graph_create_filter(&volume, avfilter_get_by_name("volume"), "volume_filter",
                                   VolumeText(FVolume).c_str(), nullptr, FAudioFilter.Graph.get()) < 0)
    throw EAVError("Can not create volume filter");
  if (avfilter_link(volume, 0, sink, 0) < 0) throw EAVError("Can not link volume filter");
  {
    std::lock_guard lock(FVolumeLock);
    FVolumeCtx = volume;
    FVolumeChanged = false;  // the new graph starts with the current gain
  }
  const std::string filters = AudioFilters();
  LinkFilterChain(FAudioFilter.Graph.get(), filters, source, volume);
  FAudioFilter.HasChain = filters.find_first_not_of(" \t\r\n") != std::string::npos;
  FAudioFilter.Timeline.Restart(AudioTempo(filters));
  FAudioFilter.Source = source;
  FAudioFilter.Sink = sink;
  ++FAudioFilter.Builds;
  return 0;
}

// Writes a changed Volume into the live volume filter, on the thread that runs the graph.
void TPlayerCore::ApplyVolumeChange() {
  if (!FVolumeChanged.exchange(false)) return;
  std::lock_guard lock(FVolumeLock);
  if (FVolumeCtx != nullptr) avfilter_process_command(FVolumeCtx, "volume", VolumeText(FVolume).c_str(), nullptr, 0, 0);
}

// The reference a new sequence of sound starts from when its own times are not believable:
// the landing of the seek that began it, else (the open) where the pictures start.
double TPlayerCore::SoundSequenceReference(int serial) const {
  const double landing = FLanding.Target;
  if (serial == FLanding.AudioSerial && !std::isnan(landing)) return landing;
  if (FAudioFilter.Sequences > 1 || !HasMovingVideo()) return NAN;
  const AVStream* video = Video().Stream;
  if (video->start_time == AV_NOPTS_VALUE) return NAN;
  return static_cast<double>(video->start_time) * av_q2d(video->time_base);
}

void TPlayerCore::AudioThreadBody() {
  const PAVFrame owned(av_frame_alloc());
  AVFrame* frame = owned.get();
  if (frame == nullptr) return;
  struct TCleanup {
    TPlayerCore* player;
    ~TCleanup() {
      player->FreeAudioGraph();
      player->FAudioFilter.Held.clear();
    }
  } cleanup{this};

  FAudioFilter.Sequences = 0;
  int sequenceSerial = -1;
  for (;;) {
    const int got = Audio().Decoder->decode_frame(frame, nullptr);
    if (got < 0) break;
    if (got == 0) {
      // Drained: what is held is all this sequence has.
      FAudioFilter.SoundTimes.Finish();
      if (!PlayStampedSound(frame)) break;
      continue;
    }
    const int channels = frame->ch_layout.nb_channels;
    if (!PlausibleAudioFormat(frame->sample_rate, channels)) {
      av_frame_unref(frame);  // damaged: the stream's other frames may still play
      continue;
    }
    const int serial = Audio().Decoder->PktSerial();
    if (serial != sequenceSerial) {
      sequenceSerial = serial;
      ++FAudioFilter.Sequences;
      FAudioFilter.Held.clear();
      FAudioFilter.SoundTimes.Restart(SoundSequenceReference(serial));
    }
    const double start = frame->pts == AV_NOPTS_VALUE ? NAN : static_cast<double>(frame->pts) / frame->sample_rate;
    FAudioFilter.SoundTimes.SetPicturesReach(HasMovingVideo() ? FRead.VideoEnd.load() : NAN);
    FAudioFilter.SoundTimes.Push(start, static_cast<double>(frame->nb_samples) / frame->sample_rate);
    PAVFrame held(av_frame_alloc());
    if (held == nullptr) break;
    av_frame_move_ref(held.get(), frame);
    FAudioFilter.Held.push_back({std::move(held), serial});
    if (!PlayStampedSound(frame)) break;
  }
}

// Sends every held frame whose time is decided through the graph into the sample queue;
// false when the thread is to end.
bool TPlayerCore::PlayStampedSound(AVFrame* frame) {
  while (FAudioFilter.SoundTimes.Ready() && !FAudioFilter.Held.empty()) {
    const double stamp = FAudioFilter.SoundTimes.Pop();
    THeldSound held = std::move(FAudioFilter.Held.front());
    FAudioFilter.Held.pop_front();
    av_frame_unref(frame);
    av_frame_move_ref(frame, held.Frame.get());
    frame->pts = std::isnan(stamp) ? AV_NOPTS_VALUE : std::llround(stamp * frame->sample_rate);
    if (!FilterSound(frame, held.Serial)) return false;
  }
  return true;
}

// One decoded frame through the audio graph into the sample queue; false when the thread is
// to end.
bool TPlayerCore::FilterSound(AVFrame* frame, int serial) {
  const int channels = frame->ch_layout.nb_channels;
  const double start = frame->pts == AV_NOPTS_VALUE ? NAN : static_cast<double>(frame->pts) / frame->sample_rate;
  const double length = static_cast<double>(frame->nb_samples) / frame->sample_rate;
  if (BeforeSeekLanding(start, length, serial, FLanding.AudioSerial)) {
    av_frame_unref(frame);
    return true;
  }
  const uint64_t layout = ValidChannelLayout(LayoutMask(frame->ch_layout), channels);
  const auto format = static_cast<AVSampleFormat>(frame->format);
  // A user chain holds sound and timing of the sequence before a seek: it starts afresh.
  const bool staleChain = FAudioFilter.HasChain && serial != FAudioFilter.Serial;
  const bool reconfigure = AudioFormatsDiffer(FAudioFilter.Input.fmt, FAudioFilter.Input.channels, format, channels) ||
                           FAudioFilter.Input.channel_layout != layout ||
                           FAudioFilter.Input.freq != frame->sample_rate || FAudioFiltersChanged || staleChain;
  if (reconfigure) {
    if (FAudioFiltersChanged) Audio().Frames->flush();  // samples made with the old chain are not played
    FAudioFilter.Input.fmt = format;
    FAudioFilter.Input.channels = channels;
    FAudioFilter.Input.channel_layout = layout;
    FAudioFilter.Input.freq = frame->sample_rate;
    FAudioFiltersChanged = false;
    ConfigureAudioGraph(true);
  }
  FAudioFilter.Serial = serial;
  ApplyVolumeChange();
  FAudioFilter.Timeline.NoteInput(start);
  if (av_buffersrc_add_frame(FAudioFilter.Source, frame) < 0) return false;

  int ret = 0;
  while ((ret = av_buffersink_get_frame_flags(FAudioFilter.Sink, frame, 0)) >= 0) {
    const AVRational tb = av_buffersink_get_time_base(FAudioFilter.Sink);
    PVideoFrame af = Audio().Frames->peek_writable();
    if (af == nullptr) return false;
    const double seconds = static_cast<double>(frame->nb_samples) / frame->sample_rate;
    if (FAudioFilter.HasChain) {
      // Media time, whatever the chain wrote: a tempo filter's stamps count its own output.
      af->pts = FAudioFilter.Timeline.TakeOutput(seconds);
      af->speed = FAudioFilter.Timeline.Tempo();
    } else {
      af->pts = frame->pts == AV_NOPTS_VALUE ? NAN : static_cast<double>(frame->pts) * av_q2d(tb);
      af->speed = 1;
    }
    af->pos = frame->pkt_pos;
    af->serial = serial;
    af->duration = seconds * af->speed;
    av_frame_move_ref(af->frame.get(), frame);
    Audio().Frames->push();
    if (Audio().Packets->Serial() != serial) break;
  }
  if (ret == AVERROR_EOF) Audio().Decoder->MarkFinished();
  return ret >= 0 || ret == AVERROR(EAGAIN) || ret == AVERROR_EOF;
}

}  // namespace velloran
