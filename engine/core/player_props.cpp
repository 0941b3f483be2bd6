// TPlayerCore: properties, position, stream switch requests, views and cover image.
#include <algorithm>
#include <cmath>
#include <limits>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/time.h>
}

#include "averror.h"
#include "bitmapcopy.h"
#include "playercore.h"

namespace velloran {

namespace {
// A read waiting longer than this for its data counts as buffering.
constexpr int64_t kBufferingNoticeUs = 1000000;
// PollShoutcastMeta reads the metadata at most once per 250 ms (250000 µs), so a caller polling
// every 100 ms reads it on every third call or so.
constexpr int64_t kMetaPollIntervalUs = 250000;
}  // namespace

// Returns a copy taken under FFilterLock, so the caller never reads the string while
// SetVideoFilters is replacing it.
std::string TPlayerCore::VideoFilters() const {
  std::lock_guard lock(FFilterLock);
  return FVideoFilters;
}

// The changed flag is raised only when the text differs; setting the same chain again leaves the
// flag as it was.
void TPlayerCore::SetVideoFilters(const std::string& value) {
  std::lock_guard lock(FFilterLock);
  if (value == FVideoFilters) return;
  FVideoFilters = value;
  FVideoFiltersChanged = true;
}

std::string TPlayerCore::AudioFilters() const {
  std::lock_guard lock(FFilterLock);
  return FAudioFilters;
}

void TPlayerCore::SetAudioFilters(const std::string& value) {
  std::lock_guard lock(FFilterLock);
  if (value == FAudioFilters) return;
  FAudioFilters = value;
  FAudioFiltersChanged = true;
}

void TPlayerCore::SetVolume(double value) {
  FVolume = value;
  FVolumeChanged = true;  // the audio thread writes it into the running volume filter
}

// The zero of every position this class reports. It is the requested start time when one is set,
// else the container's start time once the source is published, else 0. Example: FStartTime
// 5000000 µs gives a base of 5.0 s.
double TPlayerCore::PositionBaseSeconds() const {
  if (FStartTime != AV_NOPTS_VALUE) return static_cast<double>(FStartTime) / AV_TIME_BASE;
  if (FSource.Open() && FOpen.Ic != nullptr && FOpen.Ic->start_time != AV_NOPTS_VALUE)
    return static_cast<double>(FOpen.Ic->start_time) / AV_TIME_BASE;
  return 0;
}

// Master clock minus the base, clamped to the duration. Example: clock 12.3 s, base 2.0 s and
// duration 8 s give 10.3, which is clamped to 8.
double TPlayerCore::Position() const {
  const double duration = FOpen.Duration;
  // A negative duration lifts the upper bound, so the position is clamped only at 0.
  const double limit = duration < 0 ? std::numeric_limits<double>::max() : duration;
  double clock = MasterClockValue();
  // From a seek request until the clocks have run past its target (the new sound first has to
  // pass the output's buffers), the position is the target.
  const double seekTarget = FSeek.Target;
  // FSeek.Target is NaN until the first seek request, since StreamOpen sets it so. Example: after
  // a seek to 30 s with the clock at 29.8 s and LandsOnTarget set, the position reads 30.
  if (!std::isnan(seekTarget) && (FSeek.Pending || std::isnan(clock) || (FSeek.LandsOnTarget && clock < seekTarget)))
    clock = seekTarget;
  // A stream that never delivers (the sound of a file cut off before it) leaves its clock
  // unset: the pictures tell the time then.
  if (std::isnan(clock)) clock = vidclk.Pts();
  // With neither clock set, for example before anything has been decoded, the position is the base
  // itself.
  if (std::isnan(clock)) clock = 0;
  return std::clamp(clock - PositionBaseSeconds(), 0.0, limit);
}

// The time of the picture on screen, from the video clock. Before any picture is shown it falls
// back to Position, and it never goes below 0.
double TPlayerCore::ShownPictureTime() const {
  const double shown = vidclk.Pts();
  return std::isnan(shown) ? Position() : std::max(shown - PositionBaseSeconds(), 0.0);
}

void TPlayerCore::RedrawPausedPicture() {
  AssertUIThread();
  // This seeks to the shown picture's own time and replaces any pending request, so the same
  // picture is decoded again. DisplaySizeHintChanged uses this to show it at the new size.
  if (FSource.Open() && FPaused && Video().Stream != nullptr) RequestPosition(ShownPictureTime(), true);
}

// Takes the seek mode stored in FSeekMode.
void TPlayerCore::SetPosition(double value) { Seek(value, FSeekMode); }

void TPlayerCore::Seek(double value, TAVSeekMode mode) {
  AssertUIThread();
  RequestPosition(value, true, mode);
}

// Turns seconds relative to the base into an absolute target and a distance from the current
// position, both in AV_TIME_BASE units. Example without a container start time: value 10, base 2
// and Position 3 give pos 12000000 and rel 7000000.
void TPlayerCore::RequestPosition(double value, bool replacePending, TAVSeekMode mode) {
  if (!FSource.Open() || FOpen.Ic == nullptr) return;
  double cur = Position();
  if (FOpen.Ic->start_time != AV_NOPTS_VALUE)
    cur = std::max(cur, static_cast<double>(FOpen.Ic->start_time) / AV_TIME_BASE);
  const double base = PositionBaseSeconds();
  const double target = base + value;
  cur += base;
  StreamSeek(static_cast<int64_t>(target * AV_TIME_BASE), static_cast<int64_t>((target - cur) * AV_TIME_BASE),
             replacePending, mode);
}

void TPlayerCore::StreamSeek(int64_t pos, int64_t rel, bool replacePending, TAVSeekMode mode) {
  // Before StreamOpen has created continue_read_thread, a seek request is dropped.
  if (!continue_read_thread) return;
  {
    std::lock_guard lock(FSeek.Lock);
    if (FSeek.Pending && !replacePending) return;  // a pending request keeps its target
    // Every accepted request bumps Generation, even one that only replaces a pending target.
    ++FSeek.Generation;
    FSeek.Pos = pos;
    FSeek.Rel = rel;
    FSeek.Mode = mode;
    FSeek.LandsOnTarget = true;  // until the read thread knows where it lands
    FSeek.Target = static_cast<double>(pos) / AV_TIME_BASE;
    FSeek.Pending = true;
  }
  // The signal is sent after the lock is released.
  continue_read_thread->Signal();
}

namespace {
// A switch needs a selected stream of that kind and a new position inside its list.
bool ValidSwitch(int current, int value, int count) {
  // Example: with no stream selected (current -1), every value is rejected; with count 3, only
  // values 0 to 2 pass.
  return current >= 0 && current < count && value >= 0 && value < count;
}
}  // namespace

// Returns 0 before the source is published. The lock is needed because MarkUnplayable edits the
// tracks from other calls.
int TPlayerCore::StreamCount(TStreamKind kind) const {
  if (!FSource.Open()) return 0;
  std::lock_guard lock(FStreamListLock);
  return static_cast<int>(Slot(kind).Tracks.size());
}

// Returns a copy made under FStreamListLock, so the caller can keep it while tracks are being
// marked unplayable.
std::vector<TAVTrack> TPlayerCore::Tracks(TStreamKind kind) const {
  if (!FSource.Open()) return {};
  std::lock_guard lock(FStreamListLock);
  return Slot(kind).Tracks;
}

// The demuxer read the pictures at open; they stay put until the close.
std::vector<TAVAttachedPicture> TPlayerCore::AttachedPictures() const {
  if (!FSource.Open()) return {};
  std::vector<TAVAttachedPicture> pictures;
  std::lock_guard lock(FStreamListLock);
  for (const TAVTrack& track : Video().Tracks) {
    const AVStream* st = FOpen.Ic->streams[track.StreamIndex];
    const AVPacket& packet = st->attached_pic;
    // Tracks without the attached-picture flag and empty packets are skipped. The bytes are copied
    // into the string, and the codec name tells the image's format.
    if (!track.AttachedPicture || packet.data == nullptr || packet.size <= 0) continue;
    pictures.push_back({std::string(reinterpret_cast<const char*>(packet.data), static_cast<size_t>(packet.size)),
                        avcodec_get_name(st->codecpar->codec_id)});
  }
  return pictures;
}

// Maps a list position to the container's stream index. Example: Index 1 with
// Tracks[1].StreamIndex 3 gives 3. It returns -1 when nothing is selected or the position is out
// of range.
int TPlayerCore::ContainerIndex(TStreamKind kind) const {
  const TStreamSlot& slot = Slot(kind);
  std::lock_guard lock(FStreamListLock);
  const int position = slot.Index;
  return position < 0 || position >= static_cast<int>(slot.Tracks.size())
             ? -1
             : slot.Tracks[static_cast<size_t>(position)].StreamIndex;
}

bool TPlayerCore::TrackPlayable(TStreamKind kind, int position) const {
  const TStreamSlot& slot = Slot(kind);
  std::lock_guard lock(FStreamListLock);
  return position >= 0 && position < static_cast<int>(slot.Tracks.size()) &&
         slot.Tracks[static_cast<size_t>(position)].Playable;
}

// Only records the request and raises slot.Changed; SwitchStream does the reopen, and
// ComponentOpen clears the flag. Both message arrays are indexed by the kind's value, so they must
// keep TStreamKind's order.
void TPlayerCore::SetStreamIndex(TStreamKind kind, int value) {
  static constexpr const char* kInvalid[] = {"Invalid Video Stream Index", "Invalid Audio Stream Index",
                                             "Invalid Subtitle Stream Index"};
  static constexpr const char* kUnplayable[] = {"Video track %d can not be played", "Audio track %d can not be played",
                                                "Subtitle track %d can not be played"};
  AssertUIThread();
  TStreamSlot& slot = Slot(kind);
  if (value == slot.Index) return;
  if (!ValidSwitch(slot.Index, value, StreamCount(kind))) throw EAVError(kInvalid[static_cast<size_t>(kind)]);
  // The message counts tracks from one: value 2 is reported as track 3.
  if (!TrackPlayable(kind, value)) throw EAVError(FormatText(kUnplayable[static_cast<size_t>(kind)], value + 1));
  slot.Index = value;
  // A subtitle switch seeks only while paused, to draw the shown picture again.
  FSavedPosition = kind == TStreamKind::Subtitle ? ShownPictureTime() : Position();
  // FSavedPosition is where SwitchStream seeks after the new decoder opens.
  slot.Changed = true;
}

// The queue object stays (frame queue and clock refer to it); the close flushed it and the new
// decoder's start begins a fresh serial on it.
// A stream that fails to open is marked not playable and the one that played before is
// opened again.
void TPlayerCore::SwitchStream(TStreamKind kind) {
  TStreamSlot& slot = Slot(kind);
  // The new selection is read before ComponentClose and written back before the open. The stream
  // that played before is located by its container index, so it can be restored.
  const int selected = slot.Index;
  const AVStream* playing = slot.Stream;
  const int previous = playing != nullptr ? PositionOf(kind, playing->index) : -1;
  slot.Packets->Abort();
  ComponentClose(kind);
  slot.Index = selected;
  bool opened = ComponentOpen(kind);
  // When the new track fails to open, it is marked unplayable and the previous track is opened
  // again.
  if (!opened && previous >= 0) {
    MarkUnplayable(kind);
    slot.Index = previous;
    opened = ComponentOpen(kind);
  }
  if (opened) {
    // A subtitle switch during playback needs no seek. The decoder thread is started only after
    // the seek request has been queued.
    if (kind != TStreamKind::Subtitle || FPaused) RequestPosition(FSavedPosition);
    slot.Decoder->Thread()->Start();
  } else {
    // Both opens failed: the track now selected is marked unplayable, and the slot is left with
    // Index -1 and no stream.
    MarkUnplayable(kind);
  }
  // The metadata lines include the selected streams' tags, so they are rebuilt after any switch.
  UpdateMetadatas();
}

int TPlayerCore::PositionOf(TStreamKind kind, int streamIndex) const {
  std::lock_guard lock(FStreamListLock);
  for (const TAVTrack& track : Slot(kind).Tracks)
    if (track.StreamIndex == streamIndex) return track.Position;
  return -1;
}

int TPlayerCore::VideoWidth() const { return FSource.Open() ? PictureWidth() : 0; }

int TPlayerCore::VideoHeight() const { return FSource.Open() ? PictureHeight() : 0; }

// Uses the filter output's width once it is known (>= 0, and PrepareVideoDecoder resets it to -1);
// until then it uses the coded width. It returns 0 when no video is selected.
int TPlayerCore::PictureWidth() const {
  if (Video().Index == -1) return 0;
  if (FVideoOut.SinkWidth >= 0) return FVideoOut.SinkWidth;
  return FCodedWidth;
}

int TPlayerCore::PictureHeight() const {
  if (Video().Index == -1) return 0;
  if (FVideoOut.SinkHeight >= 0) return FVideoOut.SinkHeight;
  return FCodedHeight;
}

// Uses the stream's r_frame_rate; returns 0 when no video stream is open.
double TPlayerCore::VideoFrameRate() const {
  return Video().Stream != nullptr ? av_q2d(Video().Stream.load()->r_frame_rate) : 0.0;
}

// True while the source is published or while either the video or the audio decoder still exists.
bool TPlayerCore::Playing() const { return FSource.Open() || Video().HasDecoder || Audio().HasDecoder; }

void* TPlayerCore::GetProtocol() const {
  // Null before the source is published or when the input has no I/O context.
  if (!FSource.Open() || FOpen.Ic == nullptr || FOpen.Ic->pb == nullptr) return nullptr;
  return FOpen.Ic->pb->opaque;
}

bool TPlayerCore::IsStreamed() const {
  return GetProtocol() != nullptr && (FOpen.Ic->pb->seekable & AVIO_SEEKABLE_NORMAL) == 0;
}

// Reads the option by name, also searching child objects. It returns an empty string on any
// failure. The value is freed with PAVMemory, and the returned std::string holds its own copy.
std::string TPlayerCore::ProtocolOption(const char* name) const {
  if (FOpen.Ic == nullptr || FOpen.Ic->pb == nullptr || FOpen.Ic->pb->opaque == nullptr) return {};
  // A context of the engine's own protocols has no FFmpeg protocol behind its opaque.
  AVIOContext* pb = FOpen.CustomIO.Context != nullptr ? FOpen.CustomIO.OptionsContext : FOpen.Ic->pb;
  if (pb == nullptr) return {};
  PAVMemory<uint8_t> value;
  const int got = av_opt_get(pb, name, AV_OPT_SEARCH_CHILDREN, Address(value));
  if (got < 0 || value == nullptr) return {};
  return reinterpret_cast<const char*>(value.get());
}

void TPlayerCore::PollShoutcastMeta() {
  // Inputs built by a device are skipped, and reads are spaced by kMetaPollIntervalUs. The stored
  // text is replaced only when it differs.
  if (FOpen.Device) return;
  const int64_t now = av_gettime_relative();
  if (now - FRead.MetaPolledAt < kMetaPollIntervalUs) return;
  FRead.MetaPolledAt = now;
  std::string meta = ProtocolOption("icy_metadata_packet");
  std::lock_guard lock(FMetaLock);
  if (meta != FShoutcastMeta) FShoutcastMeta = std::move(meta);
}

// FRead.StartedAt is 0 when no read is waiting, as InterruptCallback also assumes. Example: a read
// that started 1.2 s ago counts as buffering; one that started 0.8 s ago does not.
bool TPlayerCore::Buffering() const {
  if (!FSource.Open() || FSource.Lost()) return false;
  const int64_t started = FRead.StartedAt;
  return started != 0 && av_gettime_relative() - started > kBufferingNoticeUs;
}

std::string TPlayerCore::GetShoutcastMeta() const {
  if (!FSource.Open()) return {};
  std::lock_guard lock(FMetaLock);
  return FShoutcastMeta;
}

std::string TPlayerCore::GetShoutcastMetaHeader() const {
  return FSource.Open() ? ProtocolOption("icy_metadata_headers") : std::string();
}

void TPlayerCore::RegisterView(IAVView* AView) {
  {
    std::lock_guard lock(FShared.Mutex);
    FShared.Views.push_back(AView);
  }
  // The display limit is recomputed with the new view included. The view is then given the current
  // size at once, preferring the shown picture's size once the source is open.
  DisplaySizeHintChanged();
  const TDisplaySize shown = ShownPictureSize();
  const int width = FSource.Open() && shown.Width >= 0 ? shown.Width : VideoWidth();
  const int height = FSource.Open() && shown.Height >= 0 ? shown.Height : VideoHeight();
  if (width > 0 && height > 0) AView->SetVideoSize(AlignedWidth(width), height);
}

// Removes only the first registration of the view; the limit is then recomputed without it.
void TPlayerCore::UnRegisterView(IAVView* AView) {
  {
    std::lock_guard lock(FShared.Mutex);
    auto it = std::find(FShared.Views.begin(), FShared.Views.end(), AView);
    if (it != FShared.Views.end()) FShared.Views.erase(it);
  }
  DisplaySizeHintChanged();
}

void TPlayerCore::SetCoverImage(IAVBitmap& picture) {
  int width, height;
  {
    std::lock_guard lock(FShared.Mutex);
    FShared.CoverImage.SetSize(picture.Width(), picture.Height());
    TBitmapData data;
    if (FShared.CoverImage.Map(TMapAccess::Write, data)) {
      // The cover's own rows are packed (no padding), so a packed copy fills it.
      CopyBitmapToBuffer(data.Data, picture, static_cast<size_t>(data.Pitch) * static_cast<size_t>(data.Height));
      FShared.CoverImage.Unmap(data);
    }
    width = FShared.CoverImage.Width();
    height = FShared.CoverImage.Height();
  }
  // Called after the block ends: SizeViews locks FShared.Mutex again through ViewsSnapshot, and
  // std::mutex is not recursive.
  SizeViews(width, height);
}

// A copy lets callers call into views without holding FShared.Mutex, and it stays valid while
// views register or unregister.
std::vector<IAVView*> TPlayerCore::ViewsSnapshot() const {
  std::lock_guard lock(FShared.Mutex);
  return FShared.Views;
}

void TPlayerCore::SizeViews(int width, int height) {
  for (IAVView* view : ViewsSnapshot()) view->SetVideoSize(width, height);
}

}  // namespace velloran
