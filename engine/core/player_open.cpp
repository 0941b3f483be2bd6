// TPlayerCore: opening a source (open routine, stream open, component opens).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <thread>

extern "C" {
#include <libavutil/time.h>
}

#include "averror.h"
#include "loggerscope.h"
#include "openfailure.h"
#include "options.h"
#include "playercore.h"
#include "readthread.h"
#include "sourceinputs.h"

namespace velloran {

namespace {
constexpr int kPictureQueueSize = 4;
constexpr int kSubtitleQueueSize = 16;
constexpr int kSampleQueueSize = 9;
constexpr int kNonBlockingInterruptSleepUs = 5000;
constexpr int64_t kLiveAudioAnalyzeUs = 300000;

bool Unseekable(const AVFormatContext* ic) {
  return ic->pb != nullptr && (ic->pb->seekable & AVIO_SEEKABLE_NORMAL) == 0;
}

// A demuxer that found its index at the end of the file (an MP4 whose moov follows the
// media data) has read past the packets it indexed; an input that cannot seek cannot
// give them back.
bool PacketsBehindUnseekableInput(const AVFormatContext* ic) {
  if (!Unseekable(ic)) return false;
  const int64_t here = avio_tell(ic->pb);
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    AVStream* st = ic->streams[i];
    if (avformat_index_get_entries_count(st) == 0) continue;
    const AVIndexEntry* first = avformat_index_get_entry(st, 0);
    if (first != nullptr && first->pos < here) return true;
  }
  return false;
}

// A source that cannot seek and carries sound only: a radio stream, as far as the open can tell.
bool IsLiveAudio(const AVFormatContext* ic) {
  if (!Unseekable(ic) || ic->nb_streams == 0) return false;
  for (unsigned i = 0; i < ic->nb_streams; ++i)
    if (ic->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) return false;
  return true;
}

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Serialises interrupt checks of all players.
std::mutex& InterruptLock() {
  static std::mutex lock;
  return lock;
}

const char* HardwareDecoderName(AVCodecID id) {
  switch (id) {
    case AV_CODEC_ID_H264: return "h264_qsv";
    case AV_CODEC_ID_HEVC: return "hevc_qsv";
    case AV_CODEC_ID_VC1: return "vc1_qsv";
    case AV_CODEC_ID_MPEG2VIDEO: return "mpeg2_qsv";
    default: return nullptr;
  }
}

void AddMetadatas(std::vector<std::string>& lines, const AVDictionary* dict) {
  const AVDictionaryEntry* entry = nullptr;
  while ((entry = av_dict_get(dict, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr)
    lines.push_back(FormatText("%s=%s", entry->key, entry->value));
}

// A codec context of our own for the stream, opened with the decoder and the filtered options.
// Returns null when the decoder cannot be opened; throws when an option was not consumed.
PAVCodecContext OpenCodecContext(AVStream* st, const AVCodec* codec, const AVDictionary* codec_opts, int threadCount) {
  PAVCodecContext ctx(avcodec_alloc_context3(nullptr));
  if (ctx == nullptr || avcodec_parameters_to_context(ctx.get(), st->codecpar) < 0) return nullptr;
  ctx->pkt_timebase = st->time_base;
  ctx->codec_id = codec->id;
  ctx->thread_count = threadCount;
  ctx->lowres = 0;
  PAVDictionary opts(FilterCodecOptions(codec_opts, st->codecpar->codec_id, false));
  // One decoding thread per processor, at most 16 as the codecs' own choice: that choice adds
  // one, which holds one more picture in flight (a 4K picture's memory, and its decoding time
  // before the first shows).
  constexpr unsigned kMostThreads = 16;
  if (av_dict_get(opts.get(), "threads", nullptr, 0) == nullptr)
    av_dict_set_int(Address(opts), "threads", std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads), 0);
  if (avcodec_open2(ctx.get(), codec, Address(opts)) < 0) return nullptr;
  if (const std::string unused = FirstUnusedOption(opts.get()); !unused.empty())
    throw EAVError(FormatText("Option %s not found!", unused.c_str()));
  return ctx;
}

// A demuxer recognises the start of the local file: a header that then fails to read was cut
// off or damaged, not foreign data. The name is left out so that only the content counts.
bool StartLooksLikeMedia(const std::string& path) {
  constexpr std::streamsize kProbeBytes = 64 * 1024;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<unsigned char> head(static_cast<size_t>(kProbeBytes) + AVPROBE_PADDING_SIZE, 0);
  in.read(reinterpret_cast<char*>(head.data()), kProbeBytes);
  const std::streamsize size = in.gcount();
  if (size <= 0) return false;
  AVProbeData probe{};
  probe.filename = "";
  probe.buf = head.data();
  probe.buf_size = static_cast<int>(size);
  int score = AVPROBE_SCORE_RETRY;
  return av_probe_input_format2(&probe, 1, &score) != nullptr;
}
}  // namespace

int TPlayerCore::InterruptCallback(void* opaque) {
  auto* player = static_cast<TPlayerCore*>(opaque);
  // Sleep outside the shared lock so one opening player never stalls the others' checks.
  if (!player->FBlockOpen) av_usleep(kNonBlockingInterruptSleepUs);
  std::lock_guard lock(InterruptLock());
  const int64_t now = av_gettime_relative();
  int result = player->FAbortRequest ? 1 : 0;
  const int64_t readTime = player->FRead.StartedAt;
  const int64_t limit = static_cast<int64_t>(player->FTimeout) * 1000000;
  if (readTime != 0 && now - readTime > limit) {
    result = 1;
    player->FRead.TimedOut = true;
  }
  return result;
}

void TPlayerCore::DoOpen() {
  std::string message;
  TAVOpenFailure failure;
  {
    std::lock_guard lock(FErrorLock);
    FOpenFailure = {};
  }
  {
    TOptionalLoggerScope logger(this);
    try {
      FOpen.Format = nullptr;
      if (!Trim(FOpen.InputFormat).empty()) FOpen.Format = av_find_input_format(FOpen.InputFormat.c_str());
      StreamOpen();
      if (FOpen.InitPaused) RequestPause();  // UI or open thread
      FSource.Publish();                     // from here on the UI thread may read what the open set up
      StartPlaybackThreads();                // after it: a decoder's end needs an open source
      FHostLoop.Sync().Synchronize([this] {
        if (FFace.OnStart) FFace.OnStart(&FFace);
      });
    } catch (const EAVOpenError& error) {
      message = error.what();
      failure = error.Failure();
    } catch (const std::exception& error) {
      message = error.what();
      failure = {TAVOpenCause::Other, FOpen.Movie, message};
    }
  }
  if (failure.Cause == TAVOpenCause::None) {
    if (FOpen.InitPaused) RequestStep();  // shows the first picture
    FBlockOpen = true;
    return;
  }
  ReportOpenFailure(message, failure);
}

void TPlayerCore::ReportOpenFailure(const std::string& message, const TAVOpenFailure& failure) {
  {
    std::lock_guard lock(FErrorLock);
    FOpenFailure = failure;
  }
  if (FBlockOpen) throw EAVOpenError("Failed to open the file:" + message + " " + LastErrorMessage(), failure);
  {
    std::lock_guard lock(FErrorLock);
    FLastErrorMessage = Trim(message).empty() ? "Failed to open the video" : message;
  }
  FHostLoop.Sync().Synchronize([this] {
    if (FFace.OnConnectionError) FFace.OnConnectionError(&FFace, LastErrorMessage());
  });
  FBlockOpen = true;
}

TAVOpenFailure TPlayerCore::OpenFailure() const {
  std::lock_guard lock(FErrorLock);
  return FOpenFailure;
}

void TPlayerCore::FailOpen(const std::string& text, int averror, bool formatKnown) const {
  const bool network = IsNetworkSource(FOpen.Movie);
  TAVOpenCause cause = CauseOfOpenError(averror, network, LastErrorMessage());
  // A demuxer that knows the data but cannot read its header: the file was cut off or damaged.
  // Demuxers report a local file that ends too soon as an I/O error too.
  const bool unreadable = cause == TAVOpenCause::NotMediaFile || cause == TAVOpenCause::Damaged ||
                          averror == AVERROR_EOF || (!network && averror == AVERROR(EIO));
  if (unreadable && (formatKnown || (!network && StartLooksLikeMedia(FOpen.Movie))))
    cause = TAVOpenCause::Damaged;
  else if (unreadable && !network)
    cause = TAVOpenCause::NotMediaFile;
  TAVOpenFailure failure{cause, FOpen.Movie, AVErrorText(averror),
                         cause == TAVOpenCause::TimedOut ? FTimeout.load() : 0, HttpStatusOf(averror)};
  throw EAVOpenError(text, std::move(failure));
}

void TPlayerCore::CreateQueues() {
  for (TStreamSlot& slot : FSlots) slot.Packets = std::make_unique<TAVPacketQueue>(FlushPacket(), EofPacket());
  Video().Frames = std::make_unique<TFrameQueue>(Video().Packets.get(), kPictureQueueSize, 1);
  Subtitle().Frames = std::make_unique<TFrameQueue>(Subtitle().Packets.get(), kSubtitleQueueSize, 0);
  Audio().Frames = std::make_unique<TFrameQueue>(Audio().Packets.get(), kSampleQueueSize, 1);
}

void TPlayerCore::ApplyOption(const std::string& name, const std::string& value) {
  RouteOption(name, value, Address(FOpen.CodecOpts), Address(FOpen.FormatOpts));
}

void TPlayerCore::StreamOpen() {
  FRead.TimedOut = false;
  FRead.MetaPolledAt = 0;
  FShownPictures = 0;
  FDroppedPictures = 0;
  FRefresh.StartBuffered = false;
  FVideoOut.DrainedSerial = -1;
  FRefresh.StartBufferSince = 0;
  FRefresh.AlignToClock = false;
  FSeek.Target = NAN;
  FLanding.Target = NAN;
  FLanding.VideoSerial = -1;
  FLanding.AudioSerial = -1;
  CreateQueues();

  FOpen.FormatOpts.reset();
  for (const std::string& line : FOpen.Options) {
    auto [name, value] = SplitOptionLine(line);
    ApplyOption(name, value);
  }

  FOpen.Ic.reset(avformat_alloc_context());
  if (FOpen.Ic == nullptr) FailOpen(CanNotOpenText(), AVERROR(ENOMEM));
  FOpen.Ic->interrupt_callback.callback = InterruptCallback;
  FOpen.Ic->interrupt_callback.opaque = this;
  FOpen.Device = CreateInputDevice(FOpen.InputFormat);
  if (FOpen.Device) {
    // The device builds complete streams itself: nothing to probe.
    if (const int err = FOpen.Device->ReadHeader(FOpen.Ic.get(), FOpen.Movie); err < 0) FailOpen(CanNotOpenText(), err);
  } else {
    OpenDemuxer();
  }
  FRefresh.MaxFrameDuration =
      FOpen.Ic->iformat != nullptr && (FOpen.Ic->iformat->flags & AVFMT_TS_DISCONT) != 0 ? 10.0 : 3600.0;

  double startLanding = NAN;
  if (FStartTime != AV_NOPTS_VALUE && FOpen.Ic->iformat != nullptr) {
    int64_t ts = FStartTime;
    if (FOpen.Ic->start_time != AV_NOPTS_VALUE) ts += FOpen.Ic->start_time;
    if (avformat_seek_file(FOpen.Ic.get(), -1, std::numeric_limits<int64_t>::min(), ts, ts, 0) >= 0 ||
        avformat_seek_file(FOpen.Ic.get(), -1, std::numeric_limits<int64_t>::min(), ts,
                           std::numeric_limits<int64_t>::max(), 0) >= 0)
      startLanding = static_cast<double>(ts) / AV_TIME_BASE;
  }
  FOpen.IsRealTime = IsRealTime(FOpen.Ic.get());
  continue_read_thread = std::make_unique<TContinueReadThread>();

  SelectBestStreams();
  ListStreams();
  if (Audio().Index < 0 && Video().Index < 0) {
    const bool any = !Audio().Tracks.empty() || !Video().Tracks.empty();
    throw EAVOpenError("Could not open codecs",
                       {any ? TAVOpenCause::UnsupportedCodec : TAVOpenCause::NoPlayableStream, FOpen.Movie,
                        any ? "no decoder for any stream" : "no video or audio stream"});
  }

  if (Video().Index < 0) Subtitle().Index = -1;  // subtitles are drawn on pictures
  for (TStreamKind kind : {TStreamKind::Video, TStreamKind::Audio, TStreamKind::Subtitle}) OpenPlayable(kind);

  // The start position is shown exactly: the decoders skip what lies before it.
  if (!std::isnan(startLanding)) {
    FLanding.Target = startLanding;
    FLanding.VideoSerial = Video().Packets->Serial();
    FLanding.AudioSerial = Audio().Packets->Serial();
  }
  PrepareTextSubtitles();
  UpdateMetadatas();
  FHostLoop.Sync().Synchronize([this] { ApplyCoverSize(); });

  vidclk.ResetClock(Video().Packets->SerialPtr());
  audclk.ResetClock(Audio().Packets->SerialPtr());
  extclk.ResetClockOwnSerial();
  SetSourceDuration();  // before the read thread starts: it ends the play range by it
}

std::string TPlayerCore::CanNotOpenText() const {
  return FormatText("Can not open file %s with error!", FOpen.Movie.c_str());
}

void TPlayerCore::SetSourceDuration() {
  const int64_t startTime = FStartTime, endTime = FEndTime;
  const int64_t start = startTime != AV_NOPTS_VALUE ? startTime : 0;
  const int64_t end = endTime != AV_NOPTS_VALUE ? endTime : FOpen.Ic->duration;
  FOpen.Infinite = FOpen.Ic->duration == AV_NOPTS_VALUE;
  FRead.VideoEnd = NAN;
  FRead.End = NAN;
  // Two's-complement difference, as a source without duration gives it.
  const auto span = static_cast<int64_t>(static_cast<uint64_t>(end) - static_cast<uint64_t>(start));
  FOpen.Duration = static_cast<double>(span) / 1000000.0;
}

// Opens FOpen.Movie with FFmpeg's demuxers (through one of the engine's protocols when its prefix
// names one) and reads the stream information.
void TPlayerCore::OpenDemuxer() {
  bool scanAllPmtsAdded = false;
  if (av_dict_get(FOpen.FormatOpts.get(), "scan_all_pmts", nullptr, AV_DICT_MATCH_CASE) == nullptr) {
    av_dict_set(Address(FOpen.FormatOpts), "scan_all_pmts", "1", AV_DICT_DONT_OVERWRITE);
    scanAllPmtsAdded = true;
  }
  bool readLimitAdded = false;
  if (av_dict_get(FOpen.FormatOpts.get(), "rw_timeout", nullptr, AV_DICT_MATCH_CASE) == nullptr) {
    // The read thread's time limit does not cover the open: without this, a server that
    // accepts and then stays silent would hold the open (and a blocking caller) for good.
    av_dict_set_int(Address(FOpen.FormatOpts), "rw_timeout", static_cast<int64_t>(FTimeout) * 1000000, 0);
    readLimitAdded = true;
  }
  if (TProtocolOpener opener = FindProtocol(FOpen.Movie)) {
    // The protocol's inner address takes the options meant for it (icy, rw_timeout, ...).
    const int err = opener(FOpen.Movie, FOpen.Ic->interrupt_callback, Address(FOpen.FormatOpts), FOpen.CustomIO);
    if (err < 0 || FOpen.CustomIO.Context == nullptr) FailOpen(CanNotOpenText(), err < 0 ? err : AVERROR(EINVAL));
    FOpen.Ic->pb = FOpen.CustomIO.Context;
    FOpen.Ic->flags |= AVFMT_FLAG_CUSTOM_IO;
  }
  if (const int err =
          avformat_open_input(Address(FOpen.Ic), FOpen.Movie.c_str(), FOpen.Format, Address(FOpen.FormatOpts));
      err != 0)
    FailOpen(CanNotOpenText(), err);
  if (scanAllPmtsAdded) av_dict_set(Address(FOpen.FormatOpts), "scan_all_pmts", nullptr, AV_DICT_MATCH_CASE);
  if (readLimitAdded) av_dict_set(Address(FOpen.FormatOpts), "rw_timeout", nullptr, AV_DICT_MATCH_CASE);
  if (const std::string unused = FirstUnusedOption(FOpen.FormatOpts.get()); !unused.empty())
    throw EAVError(FormatText("Option %s not found!", unused.c_str()));
  if (PacketsBehindUnseekableInput(FOpen.Ic.get()))
    throw EAVError(FormatText("The server cannot seek, and this file needs it: %s keeps its index at the end",
                              FOpen.Movie.c_str()));

  av_format_inject_global_side_data(FOpen.Ic.get());
  TAVDictionaryArray opts = StreamInfoOptions(FOpen.Ic.get(), FOpen.CodecOpts.get());
  if ((FOpen.Ic->ctx_flags & AVFMTCTX_NOHEADER) != 0) {
    FOpen.Ic->probesize *= 10;
    FOpen.Ic->max_analyze_duration *= 10;
    if (FOpen.Ic->pb != nullptr) FOpen.Ic->pb->max_packet_size = 2097152;
  } else if (IsLiveAudio(FOpen.Ic.get())) {
    // A live stream arrives in real time: analysing the default 5 s of it delays the
    // first sound by as much, while its first frames already tell all there is to know.
    FOpen.Ic->max_analyze_duration = kLiveAudioAnalyzeUs;
  }
  const int err = avformat_find_stream_info(FOpen.Ic.get(), opts.Data());
  if (err < 0) FailOpen("Failed to initialize Video!", err, true);
  if (FOpen.Ic->pb != nullptr) FOpen.Ic->pb->eof_reached = 0;
}

namespace {
// The first audio stream flagged default that can be played: with several flagged, the first
// is the one the author meant.
int FirstDefaultAudioStream(const AVFormatContext* ic) {
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    const AVStream* st = ic->streams[i];
    const AVCodecParameters* par = st->codecpar;
    if (par->codec_type != AVMEDIA_TYPE_AUDIO || (st->disposition & AV_DISPOSITION_DEFAULT) == 0) continue;
    if (par->ch_layout.nb_channels > 0 && par->sample_rate > 0 && avcodec_find_decoder(par->codec_id) != nullptr)
      return static_cast<int>(i);
  }
  return -1;
}
}  // namespace

void TPlayerCore::SelectBestStreams() {
  if (!Video().Disabled) Video().Index = av_find_best_stream(FOpen.Ic.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (!Audio().Disabled) {
    Audio().Index = FirstDefaultAudioStream(FOpen.Ic.get());
    if (Audio().Index < 0)
      Audio().Index = av_find_best_stream(FOpen.Ic.get(), AVMEDIA_TYPE_AUDIO, -1, Video().Index, nullptr, 0);
  }
  if (!Subtitle().Disabled && !Video().Disabled) {
    const int related = Audio().Index >= 0 ? Audio().Index.load() : Video().Index.load();
    Subtitle().Index = av_find_best_stream(FOpen.Ic.get(), AVMEDIA_TYPE_SUBTITLE, -1, related, nullptr, 0);
  }
}

namespace {
bool KindOf(AVMediaType type, TStreamKind& kind) {
  switch (type) {
    case AVMEDIA_TYPE_VIDEO: kind = TStreamKind::Video; return true;
    case AVMEDIA_TYPE_AUDIO: kind = TStreamKind::Audio; return true;
    case AVMEDIA_TYPE_SUBTITLE: kind = TStreamKind::Subtitle; return true;
    default: return false;
  }
}
}  // namespace

// Lists every stream by kind (subtitle streams even when disabled); the selected indexes
// become positions in those lists, -1 where none was selected. A selected stream no decoder
// takes gives way to the kind's first one that has a decoder.
void TPlayerCore::ListStreams() {
  std::array<int, kStreamKindCount> best{};
  for (TStreamSlot& slot : FSlots) {
    best[static_cast<size_t>(slot.Kind)] = slot.Index;
    slot.Index = -1;
  }
  for (unsigned i = 0; i < FOpen.Ic->nb_streams; ++i) {
    AVStream* st = FOpen.Ic->streams[i];
    TStreamKind kind;
    if (!KindOf(st->codecpar->codec_type, kind)) continue;
    TStreamSlot& slot = Slot(kind);
    if (kind != TStreamKind::Subtitle && slot.Disabled) continue;
    const int position = static_cast<int>(slot.Tracks.size());
    slot.Tracks.push_back(DescribeStream(st, position));
    if (static_cast<int>(i) == best[static_cast<size_t>(kind)]) slot.Index = position;
  }
  for (TStreamSlot& slot : FSlots)
    if (slot.Index >= 0 && !slot.Tracks[static_cast<size_t>(slot.Index)].Playable) slot.Index = FirstPlayable(slot);
}

int TPlayerCore::FirstPlayable(const TStreamSlot& slot) {
  for (const TAVTrack& track : slot.Tracks)
    if (track.Playable) return track.Position;
  return -1;
}

namespace {
const char* ThreadName(TStreamKind kind) {
  switch (kind) {
    case TStreamKind::Video: return "video";
    case TStreamKind::Audio: return "audio";
    case TStreamKind::Subtitle: return "subtitle";
  }
  return "decoder";
}
}  // namespace

// The decoder for the stream: with hardware acceleration on, the preferred video decoder is the
// hardware one where there is one.
const AVCodec* TPlayerCore::FindDecoder(TStreamKind kind, const AVStream* st, bool preferred) const {
  const AVCodecID id = st->codecpar->codec_id;
  if (preferred && kind == TStreamKind::Video && FHardwareAccelerated)
    if (const char* name = HardwareDecoderName(id))
      if (const AVCodec* codec = avcodec_find_decoder_by_name(name)) return codec;
  return avcodec_find_decoder(id);
}

bool TPlayerCore::ComponentOpen(TStreamKind kind) {
  TStreamSlot& slot = Slot(kind);
  slot.Changed = false;
  const int index = ContainerIndex(kind);
  if (index < 0) return false;
  AVStream* st = FOpen.Ic->streams[index];
  slot.Stream = st;
  const AVCodec* codec = FindDecoder(kind, st, true);
  if (codec == nullptr) return false;
  PAVCodecContext opened = OpenCodecContext(st, codec, FOpen.CodecOpts.get(), FThreadCount);
  if (opened == nullptr && codec != FindDecoder(kind, st, false)) {
    codec = FindDecoder(kind, st, false);  // the preferred decoder failed: once more with the default one
    if (codec == nullptr) return false;
    opened = OpenCodecContext(st, codec, FOpen.CodecOpts.get(), FThreadCount);
  }
  if (opened == nullptr) return false;
  slot.CodecCtx = std::move(opened);
  AVCodecContext* ctx = slot.CodecCtx.get();
  st->discard = AVDISCARD_DEFAULT;
  if (kind == TStreamKind::Audio && !PrepareAudioOutput(ctx)) {
    st->discard = AVDISCARD_ALL;
    slot.CodecCtx.reset();
    return false;
  }
  slot.Decoder = std::make_unique<TDecoder>(this, ctx, slot.Packets.get(), continue_read_thread.get());
  if (kind == TStreamKind::Video) PrepareVideoDecoder(st, ctx);
  if (kind == TStreamKind::Audio) PrepareAudioDecoder(st);
  auto thread = std::make_unique<TEngineThread>(
      ThreadName(kind), [this, kind] { DecodingThreadBody(kind); }, true);
  LoggerRegistry().Add(thread->Id(), this);
  slot.Decoder->start(std::move(thread));
  slot.HasDecoder = true;
  if (kind == TStreamKind::Video) FRead.AttachmentsWanted = true;
  return true;
}

void TPlayerCore::PrepareVideoDecoder(const AVStream* st, AVCodecContext* ctx) {
  FCodedWidth = ctx->width;
  FCodedHeight = ctx->height;
  FVideoOut.SinkWidth = -1;
  FVideoOut.SinkHeight = -1;
  FVideoOut.ShownWidth = -1;
  FVideoOut.ShownHeight = -1;
  const AVRational rate = av_guess_frame_rate(FOpen.Ic.get(), const_cast<AVStream*>(st), nullptr);
  if (rate.num > 0 && rate.den > 0)
    Video().Decoder->nominal_frame_duration = av_rescale_q(1, av_inv_q(rate), st->time_base);
  Video().Decoder->BeforeLanding = [this, timeBase = st->time_base, nominal = Video().Decoder->nominal_frame_duration](
                                       const AVPacket& packet, int serial) {
    if (packet.pts == AV_NOPTS_VALUE) return false;
    const int64_t duration = packet.duration > 0 ? packet.duration : nominal;
    const double end = static_cast<double>(packet.pts + duration) * av_q2d(timeBase);
    return PacketBeforeSeekLanding(end, serial);
  };
}

bool TPlayerCore::PrepareAudioOutput(AVCodecContext* ctx) {
  try {
    const int channels = ctx->ch_layout.nb_channels;
    FAudioFilter.Input.freq = ctx->sample_rate;
    FAudioFilter.Input.channels = channels;
    FAudioFilter.Input.channel_layout = ValidChannelLayout(LayoutMask(ctx->ch_layout), channels);
    FAudioFilter.Input.fmt = ctx->sample_fmt;
    if (ConfigureAudioGraph(false) < 0) throw EAVError("Can not create filter");
    OpenAudioOutput();
  } catch (const EAVError& error) {
    // The stream is left out; the source plays without it.
    Log(kFFmpegErrorLevel, error.what());
    FreeAudioGraph();
    return false;
  }
  return true;
}

void TPlayerCore::PrepareAudioDecoder(const AVStream* st) {
  TDecoder& decoder = *Audio().Decoder;
  const AVInputFormat* format = FOpen.Ic->iformat;
  if (format != nullptr && (format->flags & (AVFMT_NOBINSEARCH | AVFMT_NOGENSEARCH | AVFMT_NO_BYTE_SEEK)) != 0 &&
      format->read_seek == nullptr) {
    decoder.start_pts = st->start_time;
    decoder.start_pts_tb = st->time_base;
  }
}

void TPlayerCore::DecodingThreadBody(TStreamKind kind) {
  switch (kind) {
    case TStreamKind::Video: VideoThreadBody(); break;
    case TStreamKind::Audio: AudioThreadBody(); break;
    case TStreamKind::Subtitle: SubtitleThreadBody(); break;
  }
}

void TPlayerCore::MarkUnplayable(TStreamKind kind) {
  TStreamSlot& slot = Slot(kind);
  {
    std::lock_guard lock(FStreamListLock);
    const int position = slot.Index;
    if (position >= 0 && position < static_cast<int>(slot.Tracks.size()))
      slot.Tracks[static_cast<size_t>(position)].Playable = false;
    slot.Index = -1;
  }
  slot.Stream = nullptr;
}

void TPlayerCore::OpenPlayable(TStreamKind kind) {
  TStreamSlot& slot = Slot(kind);
  while (slot.Index >= 0 && !ComponentOpen(kind)) {
    MarkUnplayable(kind);
    slot.Index = FirstPlayable(slot);
  }
}

void TPlayerCore::UpdateMetadatas() {
  std::vector<std::string> lines;
  AddMetadatas(lines, FOpen.Ic->metadata);
  for (const TStreamSlot& slot : FSlots)
    if (const AVStream* st = slot.Stream; st != nullptr) AddMetadatas(lines, st->metadata);
  std::lock_guard lock(FShared.Mutex);
  FShared.Metadatas = std::move(lines);
}

void TPlayerCore::ApplyCoverSize() {
  int width, height;
  {
    std::lock_guard lock(FShared.Mutex);
    width = FShared.CoverImage.Width();
    height = FShared.CoverImage.Height();
  }
  SizeViews(width, height);
}

void TPlayerCore::StartPlaybackThreads() {
  FRefreshThread = std::make_unique<TEngineThread>(
      "refresh", [this] { RefreshThreadBody(); }, true);
  FReadThread = std::make_unique<TAVReadThread>(this);
  LoggerRegistry().Add(FReadThread->Thread().Id(), this);
  LoggerRegistry().Add(FRefreshThread->Id(), this);
  FRefreshThread->Start();
  FReadThread->Start();
}

}  // namespace velloran
