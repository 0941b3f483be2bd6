// TPlayerCore: the video thread (decode, early drop, filter graph to BGRA, picture queue).
#include <cmath>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/time.h>
#include <libswscale/swscale.h>
}

#include "averror.h"
#include "avhandles.h"
#include "filterchain.h"
#include "playbackspeed.h"
#include "playercore.h"

namespace velloran {

namespace {
double Now() { return MonotonicSeconds(); }

// While the window edge is dragged the hint changes with every move: one graph per interval.
constexpr double kRescaleInterval = 0.1;
// The picture is scaled down in its own pixel format, then converted to BGRA at the small
// size: for 4K 4:2:0 to 1920x1080 zimg takes 2.2 ms and the conversion 0.5 ms a picture,
// against 2.2 ms for the conversion alone at full size. Where zimg does not take the format,
// the scaler averages areas (a proper downscaling filter, 4.1 ms for that picture).
constexpr const char* kDisplayScaleFlags = "area";

// The format the scaler keeps: the decoder's own when it is planar YUV the scaler writes.
AVPixelFormat ScalingFormat(int format) {
  const auto pixelFormat = static_cast<AVPixelFormat>(format);
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(pixelFormat);
  if (desc == nullptr || sws_isSupportedOutput(pixelFormat) == 0) return AV_PIX_FMT_NONE;
  const uint64_t excluded =
      AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM;
  if ((desc->flags & excluded) != 0 || (desc->flags & AV_PIX_FMT_FLAG_PLANAR) == 0) return AV_PIX_FMT_NONE;
  return pixelFormat;
}

// Whether zimg resizes the format itself: planar YUV of 8 to 16 bits whose chroma rows are
// whole for an even height (grey it converts, slowly).
bool ZimgResizes(AVPixelFormat format) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  return desc != nullptr && desc->nb_components == 3 && (desc->flags & AV_PIX_FMT_FLAG_FLOAT) == 0 &&
         desc->comp[0].depth >= 8 && desc->comp[0].depth <= 16 && desc->log2_chroma_h <= 1;
}

// Creates filter after source in the scaling steps of the graph.
AVFilterContext* LinkScalingStep(AVFilterGraph* graph, AVFilterContext* source, const char* filter, const char* name,
                                 const std::string& args) {
  AVFilterContext* context = nullptr;
  if (avfilter_graph_create_filter(&context, avfilter_get_by_name(filter), name, args.c_str(), nullptr, graph) < 0 ||
      avfilter_link(source, 0, context, 0) < 0)
    throw EAVError("Can not create scale filter");
  return context;
}

// Scales source's pictures to size for the views, in the decoder's pixel format where it is
// planar YUV (converting to BGRA after the scaling is cheaper), and returns the last filter.
// zimg's resizer is about twice as fast as the scaler's area averaging for a 4K 4:2:0 picture;
// it is given the same format on both sides, so it only resizes.
AVFilterContext* LinkDisplayScaler(AVFilterGraph* graph, AVFilterContext* source, int decoded, TDisplaySize size) {
  const AVPixelFormat kept = ScalingFormat(decoded);
  const std::string keep = kept == AV_PIX_FMT_NONE ? "" : FormatText("pix_fmts=%s", av_get_pix_fmt_name(kept));
  AVFilterContext* scale = nullptr;
  if (kept != AV_PIX_FMT_NONE && ZimgResizes(kept) && avfilter_get_by_name("zscale") != nullptr) {
    AVFilterContext* in = LinkScalingStep(graph, source, "format", "player_scale_input", keep);
    scale = LinkScalingStep(graph, in, "zscale", "player_scale",
                            FormatText("w=%d:h=%d:filter=bilinear", size.Width, size.Height));
  } else {
    scale = LinkScalingStep(graph, source, "scale", "player_scale",
                            FormatText("w=%d:h=%d:flags=%s", size.Width, size.Height, kDisplayScaleFlags));
  }
  return kept == AV_PIX_FMT_NONE ? scale : LinkScalingStep(graph, scale, "format", "player_scale_format", keep);
}

// The sample aspect of square pixels scaled from chain to out (the scaler leaves an unknown
// one unknown, though the aspect of the scaled picture changed a little).
AVRational ScaledSquareAspect(TDisplaySize chain, TDisplaySize out) {
  AVRational sar{};
  av_reduce(&sar.num, &sar.den, static_cast<int64_t>(out.Height) * chain.Width,
            static_cast<int64_t>(out.Width) * chain.Height, INT32_MAX);
  return sar;
}

// The natural picture's sample aspect back from a scaled picture's.
AVRational NaturalSampleAspect(AVRational scaled, TDisplaySize chain, TDisplaySize out) {
  if (scaled.num <= 0) return AVRational{0, 1};
  AVRational sar{};
  av_reduce(&sar.num, &sar.den, static_cast<int64_t>(scaled.num) * out.Width * chain.Height,
            static_cast<int64_t>(scaled.den) * out.Height * chain.Width, INT32_MAX);
  return sar;
}
}  // namespace

void TPlayerCore::FreeVideoGraph() {
  FVideoOut.Graph.reset();
  FVideoOut.Source = nullptr;
  FVideoOut.Sink = nullptr;
}

void TPlayerCore::VideoThreadBody() {
  const PAVFrame owned(av_frame_alloc());
  AVFrame* frame = owned.get();
  if (frame == nullptr) return;

  int lastWidth = 0, lastHeight = 0, lastFormat = -2;
  bool freshGraph = true;  // the graph's first picture pays for setting the graph up
  AVRational frameRate = av_guess_frame_rate(FOpen.Ic.get(), Video().Stream, nullptr);
  while (!FAbortRequest) {
    AVFilterContext* input = FVideoOut.Source;
    AVFilterContext* output = FVideoOut.Sink;
    const int got = ReceiveVideoFrame(frame);
    if (got < 0) break;
    if (got == 0) continue;

    frame->sample_aspect_ratio = av_guess_sample_aspect_ratio(FOpen.Ic.get(), Video().Stream, frame);
    if (frame->width != lastWidth || frame->height != lastHeight || frame->format != lastFormat) {
      ConfigureVideoGraph(frame);
      input = FVideoOut.Source;
      output = FVideoOut.Sink;
      lastWidth = frame->width;
      lastHeight = frame->height;
      lastFormat = frame->format;
      frameRate = av_buffersink_get_frame_rate(output);
      freshGraph = true;
    }
    if (FVideoFiltersChanged) {
      FlushPictures();
      ConfigureVideoGraph(frame);
      input = FVideoOut.Source;
      output = FVideoOut.Sink;
      FVideoFiltersChanged = false;
      freshGraph = true;
    } else if (DisplayLimitNeedsRebuild()) {
      // Queued pictures of the old size show as they are: the painter scales them.
      ConfigureVideoGraph(frame, true);
      input = FVideoOut.Source;
      output = FVideoOut.Sink;
      freshGraph = true;
    }
    int ret = av_buffersrc_add_frame(input, frame);
    if (ret < 0) break;
    while (ret >= 0) {
      FVideoOut.LastReturnedTime = Now();
      ret = av_buffersink_get_frame_flags(output, frame, 0);
      if (ret < 0) {
        if (ret == AVERROR_EOF) Video().Decoder->MarkFinished();
        ret = 0;
        break;
      }
      // Setting a new graph up is no filter delay: counted as one, it would drop every picture
      // less than that far ahead of the master before filtering, and stall the views.
      const double filterDelay = Now() - FVideoOut.LastReturnedTime;
      if (!freshGraph) FVideoOut.LastFilterDelay = std::fabs(filterDelay) > 1.0 ? 0 : filterDelay;
      freshGraph = false;
      const AVRational tb = av_buffersink_get_time_base(output);
      const double duration =
          frameRate.num != 0 && frameRate.den != 0 ? av_q2d(AVRational{frameRate.den, frameRate.num}) : 0;
      const double filtered = frame->pts == AV_NOPTS_VALUE ? NAN : static_cast<double>(frame->pts) * av_q2d(tb);
      ret = EnqueuePicture(frame, VideoMediaTime(filtered, FVideoOut.PtsScale), duration, frame->pkt_pos,
                           Video().Decoder->PktSerial());
      av_frame_unref(frame);
    }
    if (ret < 0) break;
  }
  FVideoOut.PassedOver.reset();
}

bool TPlayerCore::BeforeSeekLanding(double pts, double duration, int serial, int landingSerial) const {
  if (serial != landingSerial || std::isnan(pts)) return false;
  const double target = FLanding.Target;
  // The frame playing at the target is kept: the one whose middle lies at or after it
  // (within a microsecond, the finest time a target has).
  constexpr double kTolerance = 1e-6;
  return !std::isnan(target) && pts + duration / 2 < target - kTolerance;
}

// A packet that ends clearly before the landing holds no picture that is shown.
bool TPlayerCore::PacketBeforeSeekLanding(double end, int serial) const {
  constexpr double kMargin = 0.002;
  if (serial != FLanding.VideoSerial) return false;
  const double target = FLanding.Target;
  return !std::isnan(target) && end < target - kMargin;
}

// A seek past the last picture (to the very end) passes over every picture it decodes: once
// the decoder has drained, the last of them is shown.
int TPlayerCore::LastPassedOverPicture(AVFrame* frame) {
  if (FVideoOut.PassedOver == nullptr || FVideoOut.PassedOverSerial != Video().Decoder->PktSerial() ||
      Video().Decoder->Finished() != FVideoOut.PassedOverSerial)
    return 0;
  av_frame_move_ref(frame, FVideoOut.PassedOver.get());
  FVideoOut.PassedOver.reset();
  return 1;
}

int TPlayerCore::ReceiveVideoFrame(AVFrame* frame) {
  const int got = Video().Decoder->decode_frame(frame, nullptr);
  if (got == 0) {
    const int last = LastPassedOverPicture(frame);
    if (last == 0 && Video().Decoder->Finished() == Video().Decoder->PktSerial())
      FVideoOut.DrainedSerial = Video().Decoder->PktSerial();
    return last;
  }
  if (got < 0) return got;
  FVideoOut.PassedOver.reset();
  AVStream* stream = Video().Stream;
  const double pts = frame->pts == AV_NOPTS_VALUE ? NAN : static_cast<double>(frame->pts) * av_q2d(stream->time_base);
  const AVRational rate = av_guess_frame_rate(FOpen.Ic.get(), stream, frame);
  const double duration = rate.num > 0 && rate.den > 0 ? av_q2d(AVRational{rate.den, rate.num}) : 0;
  if (BeforeSeekLanding(pts, duration, Video().Decoder->PktSerial(), FLanding.VideoSerial)) {
    FVideoOut.PassedOver.reset(av_frame_alloc());
    if (FVideoOut.PassedOver != nullptr) av_frame_move_ref(FVideoOut.PassedOver.get(), frame);
    FVideoOut.PassedOverSerial = Video().Decoder->PktSerial();
    av_frame_unref(frame);
    return 0;
  }
  if (FFrameDrop && frame->pts != AV_NOPTS_VALUE) {
    const double diff = pts - MasterClockValue();
    // The filter delay passes in seconds of display; the lead is in media seconds.
    if (DropBeforeFiltering(diff, FVideoOut.LastFilterDelay / FVideoOut.PtsScale) &&
        Video().Decoder->PktSerial() == vidclk.Serial() && Video().Packets->NbPackets() > 0) {
      ++FDroppedPictures;
      av_frame_unref(frame);
      return 0;
    }
  }
  return 1;
}

// A new display limit is taken once it has settled for kRescaleInterval (at once while paused
// or stepping: the picture redrawn for it is the next one), and only when the pictures it
// wants differ enough from those the graph makes.
bool TPlayerCore::DisplayLimitNeedsRebuild() {
  if (!FDisplayLimitChanged || FVideoOut.Graph == nullptr) return false;
  const double now = Now();
  if (!FPaused && FStep == 0 && now - FVideoOut.LastRescale < kRescaleInterval) return false;
  FDisplayLimitChanged = false;
  const TDisplaySize wanted =
      ScaledPictureSize(FVideoOut.ChainSize.Width, FVideoOut.ChainSize.Height, FVideoOut.ChainSar, FDisplayLimit);
  if (!WorthRescaling(FVideoOut.GraphOutput, wanted)) return false;
  FVideoOut.LastRescale = now;
  return true;
}

void TPlayerCore::ConfigureVideoGraph(const AVFrame* frame, bool keepViews) {
  const int oldWidth = FVideoOut.ShownWidth.exchange(-1);
  const int oldHeight = FVideoOut.ShownHeight.exchange(-1);
  FVideoOut.SinkWidth = -1;
  FVideoOut.SinkHeight = -1;
  FSourceAlpha = frame->format == AV_PIX_FMT_BGRA;
  FDisplayLimitChanged = false;  // the limit read now is the one the graph follows
  const TDisplaySize limit = FDisplayLimit;
  const std::string filters = VideoFilters();
  FVideoOut.PtsScale = VideoPtsScale(filters);

  BuildVideoGraph(frame, filters);
  const AVFilterContext* crop = avfilter_graph_get_filter(FVideoOut.Graph.get(), "player_crop");
  const AVFilterLink* cropped = crop != nullptr && crop->nb_outputs > 0 ? crop->outputs[0] : nullptr;
  const AVFilterLink* sinkLink = FVideoOut.Sink->nb_inputs > 0 ? FVideoOut.Sink->inputs[0] : nullptr;
  if (sinkLink == nullptr || cropped == nullptr) return;
  FVideoOut.ChainSize = {cropped->w, cropped->h};
  FVideoOut.ChainSar = frame->sample_aspect_ratio.num > 0 ? frame->sample_aspect_ratio : cropped->sample_aspect_ratio;
  FVideoOut.SinkWidth = sinkLink->w;
  FVideoOut.SinkHeight = sinkLink->h;
  FVideoOut.GraphOutput = {sinkLink->w, sinkLink->h};
  const TDisplaySize scaled =
      ScaledPictureSize(FVideoOut.ChainSize.Width, FVideoOut.ChainSize.Height, FVideoOut.ChainSar, limit);
  FVideoOut.GraphScales = scaled != FVideoOut.ChainSize;
  if (FVideoOut.GraphScales) {
    BuildVideoGraph(frame, filters, scaled);
    FVideoOut.GraphOutput = {FVideoOut.Sink->inputs[0]->w, FVideoOut.Sink->inputs[0]->h};
  }
  FVideoOut.ShownWidth = FVideoOut.GraphOutput.Width;
  FVideoOut.ShownHeight = FVideoOut.GraphOutput.Height;
  // A new chain of the same size (a speed change) keeps the picture on the views: clearing
  // them would show black until the new chain's first picture is due.
  if (!keepViews && (FVideoOut.ShownWidth != oldWidth || FVideoOut.ShownHeight != oldHeight))
    FHostLoop.Sync().Synchronize([this] { ResizeViews(); });
}

// The picture is brought to the aligned width first: columns past the decoded picture are
// padded, never read; a wider picture loses its extra right columns.
void TPlayerCore::BuildVideoGraph(const AVFrame* frame, const std::string& filters, TDisplaySize scaleTo) {
  FreeVideoGraph();
  const AVRational frameRate = av_guess_frame_rate(FOpen.Ic.get(), Video().Stream, nullptr);
  FVideoOut.Graph.reset(avfilter_graph_alloc());
  if (FVideoOut.Graph == nullptr) throw EAVError("Can not create filter");
  av_opt_set(FVideoOut.Graph.get(), "scale_sws_opts", "", 0);

  const AVRational tb = Video().Stream.load()->time_base;
  const AVRational sar = Video().CodecCtx->sample_aspect_ratio;
  std::string args = FormatText("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", frame->width,
                                frame->height, frame->format, tb.num, tb.den, sar.num, std::max(sar.den, 1));
  if (frameRate.num != 0 && frameRate.den != 0) args += FormatText(":frame_rate=%d/%d", frameRate.num, frameRate.den);

  if (avfilter_graph_create_filter(&FVideoOut.Source, avfilter_get_by_name("buffer"), "player_buffer", args.c_str(),
                                   nullptr, FVideoOut.Graph.get()) < 0)
    throw EAVError("Can not create filter");
  if (avfilter_graph_create_filter(&FVideoOut.Sink, avfilter_get_by_name("buffersink"), "player_buffersink", nullptr,
                                   nullptr, FVideoOut.Graph.get()) < 0)
    throw EAVError("Can not create buffersink filter");
  const AVPixelFormat formats[] = {FRGBMode ? AV_PIX_FMT_BGRA : AV_PIX_FMT_YUV420P, AV_PIX_FMT_NONE};
  if (av_opt_set_int_list(FVideoOut.Sink, "pix_fmts", formats, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN) < 0)
    throw EAVError("Can not create pix format filter");

  // The picture is cropped to multiples of 16, then scaled to the views' size when it is larger.
  AVFilterContext* chainSink = nullptr;
  if (avfilter_graph_create_filter(&chainSink, avfilter_get_by_name("crop"), "player_crop",
                                   "floor(in_w/16)*16:floor(in_h/16)*16", nullptr, FVideoOut.Graph.get()) < 0)
    throw EAVError("Can not create crop filter");
  AVFilterContext* graphOutput = chainSink;
  if (!scaleTo.Unlimited()) graphOutput = LinkDisplayScaler(FVideoOut.Graph.get(), chainSink, frame->format, scaleTo);
  if (avfilter_link(graphOutput, 0, FVideoOut.Sink, 0) < 0) throw EAVError("Can not link filter crop");

  AVFilterContext* chainSource = FVideoOut.Source;
  const int aligned = AlignedWidth(frame->width);
  if (aligned != frame->width) {
    AVFilterContext* align = nullptr;
    const std::string alignArgs = aligned > frame->width ? FormatText("width=%d:height=ih:x=0:y=0", aligned)
                                                         : FormatText("w=%d:h=ih:x=0:y=0", aligned);
    if (avfilter_graph_create_filter(&align, avfilter_get_by_name(aligned > frame->width ? "pad" : "crop"),
                                     "player_align", alignArgs.c_str(), nullptr, FVideoOut.Graph.get()) < 0 ||
        avfilter_link(FVideoOut.Source, 0, align, 0) < 0)
      throw EAVError("Can not create filter");
    chainSource = align;
  }
  LinkFilterChain(FVideoOut.Graph.get(), filters, chainSource, chainSink);
}

void TPlayerCore::ResizeViews() {
  const int width = AlignedWidth(FVideoOut.ShownWidth >= 0 ? FVideoOut.ShownWidth.load() : PictureWidth());
  const int height = FVideoOut.ShownHeight >= 0 ? FVideoOut.ShownHeight.load() : PictureHeight();
  for (IAVView* view : ViewsSnapshot()) {
    view->SetVideoSize(width, height);
    view->Clear(kOpaqueBlack);
  }
}

int TPlayerCore::EnqueuePicture(AVFrame* frame, double pts, double duration, int64_t pos, int serial) {
  PVideoFrame vp = Video().Frames->peek_writable();
  if (vp == nullptr) return -1;
  if (FVideoOut.GraphScales) {
    const TDisplaySize out{frame->width, frame->height};
    FVideoOut.Sar = NaturalSampleAspect(frame->sample_aspect_ratio, FVideoOut.ChainSize, out);
    if (frame->sample_aspect_ratio.num <= 0) frame->sample_aspect_ratio = ScaledSquareAspect(FVideoOut.ChainSize, out);
  } else {
    FVideoOut.Sar = frame->sample_aspect_ratio;
  }
  vp->width = frame->width;
  vp->height = frame->height;
  vp->bmp.reset(av_frame_clone(frame));
  vp->sar = frame->sample_aspect_ratio;
  vp->pts = pts;
  vp->duration = duration;
  vp->speed = 1.0 / FVideoOut.PtsScale;
  vp->pos = pos;
  vp->serial = serial;
  Video().Frames->push();
  return 0;
}

void TPlayerCore::FlushPictures() {
  Video().Frames->flush();
  FRefresh.TimerRestart = true;  // the refresh thread owns the timer
}

}  // namespace velloran
