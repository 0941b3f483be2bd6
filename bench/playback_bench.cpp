// playback_bench: plays a clip through the engine headless and prints one JSON object with what
// a user sees (pictures shown, dropped and never shown of those the file holds, the length played
// against the content's, A/V sync, Position's largest step back), open, key-frame and exact seek
// latencies, CPU use and peak memory, and the CPU floor of decoding the same clip to BGRA flat out.
//   playback_bench [-v] [--seconds=N] [MEDIA]
//     MEDIA: a file or an address; default bench_1080p60.mp4 in the build's fixture folder (a
//     missing generated clip is written by velloran-fixtures first). Any file or address is
//     measured: pictures shown and dropped, A/V sync, Position, open to first picture, CPU and
//     memory; the seek and order figures need the generated clips' barcodes, the content figures
//     and the floor a local file. Playback runs to its end: the engine reported it and neither
//     the pictures nor Position have moved for a second.
//     --seconds=N stops playback after N seconds (live sources: default 20).
//     -v reports the file's streams, Position every 100 ms, skipped pictures and each seek on stderr.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "avlib.h"
#include "barcode.h"
#include "content.h"
#include "ensureclip.h"
#include "floor.h"
#include "hostloop.h"
#include "player.h"
#include "playwatch.h"

namespace velloran::bench {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double MsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Reads the barcode of every picture shown and keeps counts; copies nothing.
class TCountingView : public IAVView {
 public:
  void ShowFrame(AVFrame* frame) override {
    const Clock::time_point now = Clock::now();
    const auto read = barcode::ReadIndexBGRA(frame->data[0], frame->linesize[0], frame->width, frame->height);
    const int index = read ? *read : -1;
    if (Shown++ == 0) FirstShown = now;
    if (index < 0) {
      ++Unreadable;
    } else {
      if (Last >= 0 && index <= Last) ++OutOfOrder;  // repeated or backwards
      if (index > Last + 1 && Gaps.size() < kMaxGaps) Gaps.push_back({Last + 1, index - 1, MsBetween(Start, now)});
      Last = index;
    }
    if (OnPicture) OnPicture(index, now);
  }
  void SetVideoSize(int, int) override {}
  void Clear(uint32_t) override {}

  int Shown = 0;
  int Unreadable = 0;
  int OutOfOrder = 0;
  int Last = -1;  // index of the last readable picture
  Clock::time_point Start = Clock::now();
  Clock::time_point FirstShown;
  // Runs of pictures never shown (dropped), with the time after Start they were noticed.
  struct TGap {
    int First, Last;
    double AtMs;
  };
  static constexpr size_t kMaxGaps = 64;
  std::vector<TGap> Gaps;
  std::function<void(int index, Clock::time_point at)> OnPicture;
};

struct TPlaybackResult {
  int Shown = 0, Dropped = 0, OutOfOrder = 0, Unreadable = 0;
  // |picture time - audio clock| when each picture is handed to the views, in ms.
  std::vector<double> SyncErrorsMs;
  int AudioGaps = 0;
  double OpenToFirstPictureMs = -1;
  double CpuSeconds = 0;
  double MediaSeconds = 0;  // how much of the media played
  bool Completed = false;
  bool HasBarcodes = false;
  // From the first picture shown to the end of playback: the first and last pictures' times
  // (the streams' own), the last Position, and the wall time in between.
  double FirstPictureTime = NAN, LastPictureTime = NAN;
  double LastPosition = NAN;
  double PlayedWallSeconds = NAN;
  double PositionStepBackSeconds = NAN;  // the largest, during continuous play
  std::string StillGoing;                // why playback had not ended by the deadline
  int VideoIndex = -1, AudioIndex = -1;  // the streams played, by their index in the file
};

// The index in the file of the stream at `position` in one kind's list; -1 for none.
int FileIndex(const std::vector<TAVTrack>& tracks, int position) {
  if (position < 0 || static_cast<size_t>(position) >= tracks.size()) return -1;
  return tracks[static_cast<size_t>(position)].StreamIndex;
}

// Playback is cut after `CutSeconds` (--seconds, a live source) or, when that is 0, runs to its
// end: within the header's length and 10 s more, 20 s at least.
struct TPlayLimit {
  double CutSeconds = 0;

  std::chrono::milliseconds Span(double headerSeconds) const {
    const double seconds = CutSeconds > 0 ? CutSeconds : std::max(headerSeconds, 10.0) + 10;
    return std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
  }
};

void TracePlayback(const TAVPlayer& player, const TPlaybackWatch& watch, double atMs) {
  std::fprintf(stderr, "%7.0f ms: position %.3f, shown %d, dropped %d, audio clock %.3f, master %.3f%s\n", atMs,
               watch.Position().Last(), player.ShownPictures(), player.DroppedPictures(), player.AudioClock(),
               player.MasterClockValue(), watch.IsFinished() ? ", finished" : "");
}

// What the watch and the player tell once playback has ended.
void TakeFigures(const TAVPlayer& player, const TCountingView& view, const TPlaybackWatch& watch,
                 TPlaybackResult& result) {
  result.Shown = player.ShownPictures();
  result.AudioGaps = player.SilentBlocksWhileQueued();
  result.Dropped = player.DroppedPictures();
  result.OutOfOrder = view.OutOfOrder;
  result.Unreadable = view.Unreadable;
  // Generated clips carry a barcode on every picture; real media on none.
  result.HasBarcodes = view.Shown > 0 && view.Unreadable * 10 < view.Shown;
  result.SyncErrorsMs = watch.SyncErrorsMs();
  result.FirstPictureTime = watch.FirstPictureTime();
  result.LastPictureTime = watch.LastPictureTime();
  result.LastPosition = watch.Position().Last();
  result.PositionStepBackSeconds = watch.Position().MaxStepBack();
  result.VideoIndex = FileIndex(player.Tracks(TStreamKind::Video), player.VideoStreamIndex());
  result.AudioIndex = FileIndex(player.Tracks(TStreamKind::Audio), player.AudioStreamIndex());
}

// Plays until the end or the limit.
TPlaybackResult MeasurePlayback(TManualHostLoop& loop, const std::string& path, const TClipInfo& clip,
                                const TPlayLimit& limit, bool verbose) {
  TCountingView view;
  TAVPlayer player(loop);
  player.RegisterView(&view);
  TPlaybackWatch watch(player);
  player.OnPlaybackFinished = [&](TAVPlayer*) { watch.Finished(Clock::now()); };

  TPlaybackResult result;
  const double cpuStart = ProcessCpuSeconds();
  const double uiCpuStart = ThreadCpuSeconds();
  const Clock::time_point opening = Clock::now();
  view.Start = opening;
  view.OnPicture = [&](int index, Clock::time_point at) {
    watch.Picture(at);
    if (verbose && view.Shown <= 12)
      std::fprintf(stderr, "picture %d shown %.1f ms after the open, master clock %.3f s\n", index,
                   MsBetween(opening, at), player.MasterClockValue());
  };
  if (path.find("://") != std::string::npos) player.SetOptions({"icy=1"});
  player.OpenMovie(path, false, true);
  if (verbose) std::fprintf(stderr, "OpenMovie returned after %.1f ms\n", MsBetween(opening, Clock::now()));
  player.Play();
  Clock::time_point traced = opening;
  const bool ended = loop.RunUntil(
      [&] {
        const Clock::time_point now = Clock::now();
        const bool done = watch.Pump(now);
        if (verbose && now - traced >= 100ms) {
          traced = now;
          TracePlayback(player, watch, MsBetween(opening, now));
        }
        return done;
      },
      limit.Span(std::max(player.Duration(), clip.Seconds)));
  // An ended playback is measured to its last movement, a cut one to the cut.
  const Clock::time_point end = ended ? watch.LastMove() : Clock::now();
  result.CpuSeconds = (ended ? watch.CpuAtLastMove() : ProcessCpuSeconds()) - cpuStart;
  result.Completed = ended || limit.CutSeconds > 0;
  if (!result.Completed) result.StillGoing = watch.StillGoing(end);
  const double playedSeconds = MsBetween(opening, end) / 1000.0;
  result.MediaSeconds = clip.Frames > 0 && ended         ? clip.Seconds
                        : ended && player.Duration() > 0 ? player.Duration()
                                                         : playedSeconds;
  if (verbose)
    std::fprintf(stderr, "UI thread (host loop, views): %.3f CPU s per media s\n",
                 (ThreadCpuSeconds() - uiCpuStart) / std::max(result.MediaSeconds, 0.001));

  TakeFigures(player, view, watch, result);
  if (view.Shown > 0) {
    result.OpenToFirstPictureMs = MsBetween(opening, view.FirstShown);
    result.PlayedWallSeconds = MsBetween(view.FirstShown, end) / 1000.0;
  }
  if (verbose) {
    for (const auto& gap : view.Gaps)
      std::fprintf(stderr, "skipped pictures %d-%d, noticed %.0f ms after the open\n", gap.First, gap.Last, gap.AtMs);
    if (watch.Position().MaxStepBack() > 0)
      std::fprintf(stderr, "Position stepped back %.3f s from %.3f s\n", watch.Position().MaxStepBack(),
                   watch.Position().StepBackFrom());
  }
  player.CloseMovie();
  player.UnRegisterView(&view);
  return result;
}

// Latency of one seek, from the SetPosition call to the first picture of the new position.
//
// Pictures decoded before the read thread takes the request keep coming for a while. They
// continue the old sequence: each one follows the one before by at most `Slack` frames
// (more than one when pictures are dropped). The first picture of the new position is the
// first one after the request that is no such continuation and lies in the landing window:
// from the key frame at or before the target (backward seeks) to a margin past the key
// frame at or after it (a forward key-frame seek may land there; the margin covers pictures
// dropped as late right after the jump). The targets lie well away from the position the
// seek leaves, so a continuation never reaches the window.
class TSeekProbe {
 public:
  void Arm(int previous, int low, int high, int slack) {
    FPrevious = previous;
    FLow = low;
    FHigh = high;
    FSlack = slack;
    FLatencyMs = -1;
    FArmed = true;
    FRequested = Clock::now();
  }
  void Picture(int index, Clock::time_point at) {
    if (!FArmed || index < 0) return;
    if (index > FPrevious && index - FPrevious <= FSlack) {
      FPrevious = index;
      return;
    }
    if (index < FLow || index > FHigh) return;
    FLatencyMs = MsBetween(FRequested, at);
    FLanding = index;
    FArmed = false;
  }
  bool Landed() const { return FLatencyMs >= 0; }
  double LatencyMs() const { return FLatencyMs; }
  int Landing() const { return FLanding; }
  int Previous() const { return FPrevious; }

 private:
  bool FArmed = false;
  int FPrevious = -1, FLow = 0, FHigh = 0, FSlack = 1, FLanding = -1;
  double FLatencyMs = -1;
  Clock::time_point FRequested;
};

struct TSeekResult {
  std::vector<double> LatenciesMs;
  int Failed = 0;
};

// Key frames around `target`: the last one at or before it and the first one at or after it.
std::pair<int, int> KeyFramesAround(const std::vector<int>& keys, int target) {
  auto after = std::lower_bound(keys.begin(), keys.end(), target);
  auto before = std::upper_bound(keys.begin(), keys.end(), target);
  const int low = before == keys.begin() ? 0 : *std::prev(before);
  const int high = after == keys.end() ? (keys.empty() ? target : keys.back()) : *after;
  return {low, high};
}

// The clip playing into a counting view whose pictures go to a seek probe.
struct TSeekSession {
  TSeekSession(TManualHostLoop& loop, const std::string& path) : Player(loop) {
    View.OnPicture = [this](int index, Clock::time_point at) { Probe.Picture(index, at); };
    Player.RegisterView(&View);
    Player.OpenMovie(path, false, true);
    Player.Play();
    if (!loop.RunUntil([&] { return View.Shown > 0; }, 10s)) throw std::runtime_error("no picture shown");
    loop.RunFor(500ms);
  }
  ~TSeekSession() {
    Player.CloseMovie();
    Player.UnRegisterView(&View);
  }
  TSeekSession(const TSeekSession&) = delete;
  TSeekSession& operator=(const TSeekSession&) = delete;

  TCountingView View;
  TSeekProbe Probe;
  TAVPlayer Player;
};

TSeekResult MeasureSeeks(TManualHostLoop& loop, const std::string& path, const TClipInfo& clip, bool verbose) {
  // Alternating jumps of at least a quarter of the clip, each away from where the last one landed.
  static constexpr double kTargets[] = {0.55, 0.15, 0.80, 0.30, 0.70, 0.05, 0.45};
  const int fps = std::max(1, static_cast<int>(std::lround(clip.Fps)));
  const int slack = std::max(1, fps / 2);

  TSeekSession session(loop, path);
  TSeekProbe& probe = session.Probe;
  TCountingView& view = session.View;
  TAVPlayer& player = session.Player;
  TSeekResult result;
  for (double fraction : kTargets) {
    const double seconds = fraction * clip.Seconds;
    const int target = static_cast<int>(seconds * clip.Fps);
    const auto [low, high] = KeyFramesAround(clip.KeyFrames, target);
    const int from = view.Last;
    probe.Arm(from, low, std::min(clip.Frames - 1, high + 2 * fps), slack);
    player.Seek(seconds, TAVSeekMode::smKeyFrame);
    if (loop.RunUntil([&] { return probe.Landed(); }, 5s))
      result.LatenciesMs.push_back(probe.LatencyMs());
    else
      ++result.Failed;
    if (verbose)
      std::fprintf(stderr,
                   "seek to %.2f s (frame %d, key frames %d/%d) from picture %d, last continuation %d: "
                   "picture %d after %.1f ms\n",
                   seconds, target, low, high, from, probe.Previous(), probe.Landing(), probe.LatencyMs());
    loop.RunFor(300ms);
  }
  return result;
}

// Exact seeks: five targets over the clip, each a different way into its picture group (just
// after the key frame, a quarter, half and three quarters in, and the picture just before the
// next key frame). A seek must show the target picture itself; any other landing is a miss.
struct TExactSeekResult {
  std::vector<double> LatenciesMs;
  int Missed = 0;
  int Failed = 0;
};

TExactSeekResult MeasureExactSeeks(TManualHostLoop& loop, const std::string& path, const TClipInfo& clip,
                                   bool verbose) {
  static constexpr double kPlaces[] = {0.62, 0.18, 0.80, 0.35, 0.50};
  static constexpr double kIntoGroup[] = {0.0, 0.25, 0.5, 0.75, 1.0};
  const int fps = std::max(1, static_cast<int>(std::lround(clip.Fps)));
  TSeekSession session(loop, path);
  TSeekProbe& probe = session.Probe;
  TCountingView& view = session.View;
  TExactSeekResult result;
  for (size_t i = 0; i < std::size(kPlaces); ++i) {
    const auto [key, next] = KeyFramesAround(clip.KeyFrames, static_cast<int>(kPlaces[i] * clip.Frames));
    const int span = std::max(2, (next > key ? next : key + fps) - key);
    const int target = key + std::clamp(static_cast<int>(std::lround(kIntoGroup[i] * span)), 1, span - 1);
    const int from = view.Last;
    probe.Arm(from, target - fps, target + fps, std::max(1, fps / 2));
    session.Player.Seek(target / clip.Fps, TAVSeekMode::smExact);
    if (!loop.RunUntil([&] { return probe.Landed(); }, 5s)) {
      ++result.Failed;
    } else {
      result.LatenciesMs.push_back(probe.LatencyMs());
      if (probe.Landing() != target) ++result.Missed;
    }
    if (verbose)
      std::fprintf(stderr, "exact seek to picture %d (key frames %d/%d) from picture %d: picture %d after %.1f ms\n",
                   target, key, next, from, probe.Landing(), probe.LatencyMs());
    loop.RunFor(300ms);
  }
  return result;
}

// Open-to-first-picture of further opens of the same file in the same process (caches warm).
std::vector<double> MeasureReopens(TManualHostLoop& loop, const std::string& path, int count) {
  std::vector<double> latencies;
  for (int i = 0; i < count; ++i) {
    TCountingView view;
    TAVPlayer player(loop);
    player.RegisterView(&view);
    const Clock::time_point opening = Clock::now();
    player.OpenMovie(path, false, true);
    if (loop.RunUntil([&] { return view.Shown > 0; }, 10s)) latencies.push_back(MsBetween(opening, view.FirstShown));
    player.CloseMovie();
    player.UnRegisterView(&view);
  }
  return latencies;
}

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())))];
}

double Mean(const std::vector<double>& values) {
  if (values.empty()) return -1;
  double sum = 0;
  for (double v : values) sum += v;
  return sum / static_cast<double>(values.size());
}

double Median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + '"';
}

// A JSON number, or null for a figure that was not measured.
std::string Figure(double value, bool measured, const char* format = "%.1f") {
  if (!measured || std::isnan(value)) return "null";
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The clip's pictures and key frames when it is a local file with video; empty otherwise.
TClipInfo TrySurvey(const std::string& path, bool isAddress) {
  if (isAddress) return {};
  try {
    return SurveyClip(path);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "playback_bench: no picture survey (%s)\n", e.what());
    return {};
  }
}

// What a local file holds, decoded whole; nothing for an address or a file that can not be read.
std::optional<TContentInfo> TryDecodeContent(const std::string& path, bool isAddress) {
  if (isAddress) return std::nullopt;
  try {
    return DecodeContent(path);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "playback_bench: no content pass (%s)\n", e.what());
    return std::nullopt;
  }
}

using TFields = std::vector<std::pair<const char*, std::string>>;

// What was seen against what the file holds (null without the content pass of a local file):
//   pictures_decoded, pictures_never_shown (decoded, neither shown nor dropped) of the video
//   stream played; content_seconds: where the last picture or sound of the streams played ends,
//   content_video_seconds and content_audio_seconds each stream's end, by their timestamps;
//   content_video_frames_seconds and content_audio_samples_seconds: how long they last whatever
//   the timestamps say (pictures at the frame rate, samples at the rate); header_duration_seconds;
//   played_media_seconds_to_last_position and _to_last_picture: media time from the first picture
//   shown to the last Position read and to the last picture's time; played_wall_seconds: the
//   wall time from the first picture to the end; position_max_step_back_ms.
TFields SeenFields(const TPlaybackResult& playback, const std::optional<TContentInfo>& content) {
  const bool shown = playback.Shown > 0;
  const bool decoded = content.has_value();
  const TContentInfo held = content.value_or(TContentInfo{});
  const int video = playback.VideoIndex, audio = playback.AudioIndex;
  const int pictures = held.Frames(video);
  const double length = held.Seconds(video, audio);
  const double videoEnd = held.End(video), audioEnd = held.End(audio);
  const double videoTotal = held.Total(video), audioTotal = held.Total(audio);
  // The first picture's time in Position's terms (from the container's start).
  const double firstShown = playback.FirstPictureTime - held.Zero;
  return {
      {"pictures_decoded", Figure(pictures, decoded, "%.0f")},
      {"pictures_never_shown", Figure(pictures - playback.Shown - playback.Dropped, decoded, "%.0f")},
      {"content_seconds", Figure(length, decoded && length >= 0, "%.3f")},
      {"content_video_seconds", Figure(videoEnd, decoded && videoEnd >= 0, "%.3f")},
      {"content_audio_seconds", Figure(audioEnd, decoded && audioEnd >= 0, "%.3f")},
      {"content_video_frames_seconds", Figure(videoTotal, decoded && videoTotal >= 0, "%.3f")},
      {"content_audio_samples_seconds", Figure(audioTotal, decoded && audioTotal >= 0, "%.3f")},
      {"header_duration_seconds", Figure(held.HeaderDuration, decoded && held.HeaderDuration >= 0, "%.3f")},
      {"played_media_seconds_to_last_position", Figure(playback.LastPosition - firstShown, shown && decoded, "%.3f")},
      {"played_media_seconds_to_last_picture",
       Figure(playback.LastPictureTime - playback.FirstPictureTime, shown, "%.3f")},
      {"played_wall_seconds", Figure(playback.PlayedWallSeconds, shown, "%.3f")},
      {"position_max_step_back_ms",
       Figure(playback.PositionStepBackSeconds * 1000.0, !std::isnan(playback.LastPosition))},
  };
}

// Prints the figures as one JSON object on one line, in the order given.
void PrintJson(const TFields& fields) {
  std::string line = "{";
  for (const auto& [name, value] : fields) {
    if (line.size() > 1) line += ", ";
    line += JsonString(name) + ":" + value;
  }
  std::printf("%s}\n", line.c_str());
}

int Run(int argc, char** argv) {
  bool verbose = false;
  double limitSeconds = -1;
  std::string path = std::string(VELLORAN_BENCH_FIXTURE_DIR) + "/bench_1080p60.mp4";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-v")
      verbose = true;
    else if (arg.starts_with("--seconds="))
      limitSeconds = std::stod(arg.substr(10));
    else if (arg.starts_with("-"))
      throw std::runtime_error("usage: playback_bench [-v] [--seconds=N] [MEDIA]");
    else
      path = arg;
  }
  const bool isAddress = path.find("://") != std::string::npos;
  if (!isAddress) EnsureClip(path);
  LoadMediaLibraries();
  const TClipInfo clip = TrySurvey(path, isAddress);
  const bool surveyed = clip.Frames > 0 && clip.Seconds > 0;
  // Live sources have no end: cut after 20 s unless told.
  const TPlayLimit limit{limitSeconds > 0 ? limitSeconds : isAddress ? 20.0 : 0.0};

  TManualHostLoop loop;
  const TPlaybackResult playback = MeasurePlayback(loop, path, clip, limit, verbose);
  if (!playback.Completed)
    std::fprintf(stderr, "playback_bench: playback did not end within the header's length + 10 s (20 s at least): %s\n",
                 playback.StillGoing.c_str());
  const bool barcodes = surveyed && playback.HasBarcodes;
  TSeekResult seeks;
  TExactSeekResult exactSeeks;
  if (barcodes) {
    seeks = MeasureSeeks(loop, path, clip, verbose);
    exactSeeks = MeasureExactSeeks(loop, path, clip, verbose);
  }
  const std::vector<double> reopens = MeasureReopens(loop, path, isAddress ? 0 : 7);
  const double peakRss = PeakRssMb();  // before the content pass and the floor, so it is the player's
  const std::optional<TContentInfo> content = TryDecodeContent(path, isAddress);
  if (verbose && content)
    for (const auto& [index, stream] : content->Streams)
      std::fprintf(stderr, "stream %d: %d frames decoded, ending at %.3f s, lasting %.3f s\n", index, stream.Frames,
                   stream.End, stream.Total);
  TFloorResult floor;
  if (surveyed) {
    floor = MeasureDecodeFloor(path);
    if (floor.Frames != clip.Frames)
      std::fprintf(stderr, "playback_bench: the floor decoded %d of %d pictures\n", floor.Frames, clip.Frames);
  }

  const double mediaSeconds = std::max(playback.MediaSeconds, 0.001);
  const double cpuPerSecond = playback.CpuSeconds / mediaSeconds;
  const double floorPerSecond = surveyed ? floor.CpuSeconds / clip.Seconds : NAN;
  const bool synced = !playback.SyncErrorsMs.empty();
  TFields fields{
      {"file", JsonString(path)},
      {"media_seconds", Figure(mediaSeconds, true, "%.3f")},
      {"pictures_shown", Figure(playback.Shown, true, "%.0f")},
      {"pictures_dropped", Figure(playback.Dropped, true, "%.0f")},
      {"pictures_expected", Figure(clip.Frames, surveyed, "%.0f")},
  };
  const TFields seen = SeenFields(playback, content);
  fields.insert(fields.end(), seen.begin(), seen.end());
  fields.insert(
      fields.end(),
      {
          {"out_of_order", Figure(playback.OutOfOrder, barcodes, "%.0f")},
          {"unreadable", Figure(playback.Unreadable, barcodes, "%.0f")},
          {"open_to_first_picture_ms", Figure(playback.OpenToFirstPictureMs, playback.OpenToFirstPictureMs >= 0)},
          {"reopen_to_first_picture_ms_median", Figure(Median(reopens), !reopens.empty())},
          {"seek_to_picture_ms_median", Figure(Median(seeks.LatenciesMs), barcodes)},
          {"seeks", Figure(static_cast<double>(seeks.LatenciesMs.size()), barcodes, "%.0f")},
          {"seeks_failed", Figure(seeks.Failed, barcodes, "%.0f")},
          {"exact_seek_ms_median", Figure(Median(exactSeeks.LatenciesMs), barcodes)},
          {"exact_seek_ms_max", Figure(Percentile(exactSeeks.LatenciesMs, 1.0), barcodes)},
          {"exact_seeks_missed", Figure(exactSeeks.Missed, barcodes, "%.0f")},
          {"exact_seeks_failed", Figure(exactSeeks.Failed, barcodes, "%.0f")},
          {"cpu_seconds_per_media_second", Figure(cpuPerSecond, true, "%.3f")},
          {"peak_rss_mb", Figure(peakRss, true)},
          {"floor_cpu_seconds_per_media_second", Figure(floorPerSecond, surveyed, "%.3f")},
          {"cpu_ratio_to_floor", Figure(cpuPerSecond / floorPerSecond, surveyed && floorPerSecond > 0, "%.2f")},
          {"av_sync_samples", Figure(static_cast<double>(playback.SyncErrorsMs.size()), true, "%.0f")},
          {"av_sync_mean_abs_ms", Figure(Mean(playback.SyncErrorsMs), synced)},
          {"av_sync_p95_abs_ms", Figure(Percentile(playback.SyncErrorsMs, 0.95), synced)},
          {"av_sync_max_abs_ms", Figure(Percentile(playback.SyncErrorsMs, 1.0), synced)},
          {"audio_gaps", Figure(playback.AudioGaps, true, "%.0f")},
      });
  PrintJson(fields);
  return playback.Completed ? 0 : 1;
}

}  // namespace
}  // namespace velloran::bench

int main(int argc, char** argv) {
  try {
    return velloran::bench::Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "playback_bench: %s\n", e.what());
    return 1;
  }
}
