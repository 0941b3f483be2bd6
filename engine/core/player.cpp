// TAVPlayer: the public face forwards to the engine behind it.
#include "player.h"

#include "playercore.h"
#include "uithreadcheck.h"

namespace velloran {

namespace {
// Every operation and property setter below passes through here first, naming itself by __func__,
// so a call from another thread is caught before it reaches the core; the getters forward without
// this check.
void OnUIThread(const TPlayerCore& core, const char* operation) { RequireUIThread(core.HostLoop(), operation); }
}  // namespace

// The core is created here, so FCore is set for the player's whole life and every member below
// dereferences it without a test.
TAVPlayer::TAVPlayer(THostLoop& hostLoop) : FCore(std::make_unique<TPlayerCore>(*this, hostLoop)) {}

// Observers run in the order they were added, before the core goes, so they can still read the
// player while they detach from it.
TAVPlayer::~TAVPlayer() {
  OnUIThread(*FCore, "~TAVPlayer");
  // Observers may unregister themselves: walk a copy.
  const auto observers = std::move(FDestroyObservers);
  for (const auto& [key, observer] : observers) observer();
  // The core is destroyed here, inside the body, while FDestroyObservers and the event members
  // still exist; being declared last, FCore would also have been destroyed before those members.
  FCore.reset();
}

// Adding under a key already present replaces its observer: the old entry is removed first and the
// new one goes to the end, so each key holds at most one observer.
void TAVPlayer::AddDestroyObserver(const void* key, std::function<void()> observer) {
  OnUIThread(*FCore, __func__);
  RemoveDestroyObserver(key);
  FDestroyObservers.emplace_back(key, std::move(observer));
}

// Removes every entry with this key; an unknown key changes nothing.
void TAVPlayer::RemoveDestroyObserver(const void* key) {
  OnUIThread(*FCore, __func__);
  std::erase_if(FDestroyObservers, [key](const auto& entry) { return entry.first == key; });
}

void TAVPlayer::OpenMovie(const std::string& AMovie, bool Paused, bool Block) {
  OnUIThread(*FCore, __func__);
  FCore->OpenMovie(AMovie, Paused, Block);
}
void TAVPlayer::CloseMovie() {
  OnUIThread(*FCore, __func__);
  FCore->CloseMovie();
}
// Play, Pause and StepForward, like CloseMovie, assert the UI thread again inside the core. The
// check here is therefore a second one, and the core's own check also covers calls that reach it
// through Internals.
void TAVPlayer::Play() {
  OnUIThread(*FCore, __func__);
  FCore->Play();
}
void TAVPlayer::Pause() {
  OnUIThread(*FCore, __func__);
  FCore->Pause();
}
void TAVPlayer::StepForward() {
  OnUIThread(*FCore, __func__);
  FCore->StepForward();
}
// The view pointer goes to the core as given; nothing in this face takes ownership of it.
void TAVPlayer::RegisterView(IAVView* AView) {
  OnUIThread(*FCore, __func__);
  FCore->RegisterView(AView);
}
void TAVPlayer::UnRegisterView(IAVView* AView) {
  OnUIThread(*FCore, __func__);
  FCore->UnRegisterView(AView);
}
void TAVPlayer::DisplaySizeHintChanged() {
  OnUIThread(*FCore, __func__);
  FCore->DisplaySizeHintChanged();
}
// Getters forward without the UI-thread check, so this face puts no limit on which thread reads
// them.
void* TAVPlayer::GetProtocol() const { return FCore->GetProtocol(); }
std::string TAVPlayer::GetShoutcastMeta() const { return FCore->GetShoutcastMeta(); }
std::string TAVPlayer::GetShoutcastMetaHeader() const { return FCore->GetShoutcastMetaHeader(); }
// A reference to what the core returns, not a copied string; a caller that keeps the value should
// copy it.
const std::string& TAVPlayer::InputFormat() const { return FCore->InputFormat(); }
void TAVPlayer::SetInputFormat(const std::string& value) {
  OnUIThread(*FCore, __func__);
  FCore->SetInputFormat(value);
}
int TAVPlayer::ThreadCount() const { return FCore->ThreadCount(); }
void TAVPlayer::SetThreadCount(int value) {
  OnUIThread(*FCore, __func__);
  FCore->SetThreadCount(value);
}
std::string TAVPlayer::VideoFilters() const { return FCore->VideoFilters(); }
void TAVPlayer::SetVideoFilters(const std::string& value) {
  OnUIThread(*FCore, __func__);
  FCore->SetVideoFilters(value);
}
std::string TAVPlayer::AudioFilters() const { return FCore->AudioFilters(); }
void TAVPlayer::SetAudioFilters(const std::string& value) {
  OnUIThread(*FCore, __func__);
  FCore->SetAudioFilters(value);
}
bool TAVPlayer::FrameDrop() const { return FCore->FrameDrop(); }
void TAVPlayer::SetFrameDrop(bool value) {
  OnUIThread(*FCore, __func__);
  FCore->SetFrameDrop(value);
}
double TAVPlayer::Volume() const { return FCore->Volume(); }
void TAVPlayer::SetVolume(double value) {
  OnUIThread(*FCore, __func__);
  FCore->SetVolume(value);
}
TAVLogLevel TAVPlayer::LogLevel() const { return FCore->LogLevel(); }
void TAVPlayer::SetLogLevel(TAVLogLevel value) {
  OnUIThread(*FCore, __func__);
  FCore->SetLogLevel(value);
}
// Options also returns a reference, while SetOptions hands the core the whole list of lines in one
// call.
const std::vector<std::string>& TAVPlayer::Options() const { return FCore->Options(); }
void TAVPlayer::SetOptions(const std::vector<std::string>& lines) {
  OnUIThread(*FCore, __func__);
  FCore->SetOptions(lines);
}
// CoverImage returns a reference as well. SetCoverImage accepts any IAVBitmap, but the getter
// yields a TAVMemoryBitmap, so the picture comes back through the core as the memory type.
const TAVMemoryBitmap& TAVPlayer::CoverImage() const { return FCore->CoverImage(); }
void TAVPlayer::SetCoverImage(IAVBitmap& picture) {
  OnUIThread(*FCore, __func__);
  FCore->SetCoverImage(picture);
}
TAVClock TAVPlayer::ClockType() const { return FCore->ClockType(); }
void TAVPlayer::SetClockType(TAVClock value) {
  OnUIThread(*FCore, __func__);
  FCore->SetClockType(value);
}
bool TAVPlayer::DisableVideo() const { return FCore->DisableVideo(); }
void TAVPlayer::SetDisableVideo(bool value) {
  OnUIThread(*FCore, __func__);
  FCore->SetDisableVideo(value);
}
bool TAVPlayer::DisableAudio() const { return FCore->DisableAudio(); }
void TAVPlayer::SetDisableAudio(bool value) {
  OnUIThread(*FCore, __func__);
  FCore->SetDisableAudio(value);
}
bool TAVPlayer::DisableSubtitle() const { return FCore->DisableSubtitle(); }
void TAVPlayer::SetDisableSubtitle(bool value) {
  OnUIThread(*FCore, __func__);
  FCore->SetDisableSubtitle(value);
}
bool TAVPlayer::RGBMode() const { return FCore->RGBMode(); }
void TAVPlayer::SetRGBMode(bool value) {
  OnUIThread(*FCore, __func__);
  FCore->SetRGBMode(value);
}
bool TAVPlayer::HardwareAccelerated() const { return FCore->HardwareAccelerated(); }
void TAVPlayer::SetHardwareAccelerated(bool value) {
  OnUIThread(*FCore, __func__);
  FCore->SetHardwareAccelerated(value);
}
bool TAVPlayer::Loop() const { return FCore->Loop(); }
void TAVPlayer::SetLoop(bool value) {
  OnUIThread(*FCore, __func__);
  FCore->SetLoop(value);
}
int TAVPlayer::Timeout() const { return FCore->Timeout(); }
void TAVPlayer::SetTimeout(int value) {
  OnUIThread(*FCore, __func__);
  FCore->SetTimeout(value);
}
// Start and end times are int64_t, unlike the double seconds of Duration and Position; their unit
// is the core's.
int64_t TAVPlayer::StartTime() const { return FCore->StartTime(); }
void TAVPlayer::SetStartTime(int64_t value) {
  OnUIThread(*FCore, __func__);
  FCore->SetStartTime(value);
}
int64_t TAVPlayer::EndTime() const { return FCore->EndTime(); }
void TAVPlayer::SetEndTime(int64_t value) {
  OnUIThread(*FCore, __func__);
  FCore->SetEndTime(value);
}
TAVSeekMode TAVPlayer::SeekMode() const { return FCore->SeekMode(); }
void TAVPlayer::SetSeekMode(TAVSeekMode value) {
  OnUIThread(*FCore, __func__);
  FCore->SetSeekMode(value);
}
TAVSeekPositionMode TAVPlayer::SeekPositionMode() const { return FCore->SeekPositionMode(); }
void TAVPlayer::SetSeekPositionMode(TAVSeekPositionMode value) {
  OnUIThread(*FCore, __func__);
  FCore->SetSeekPositionMode(value);
}
// Read-only facts follow, forwarded with no setter and no thread check.
bool TAVPlayer::SourceOpen() const { return FCore->SourceOpen(); }
bool TAVPlayer::SourceHasAlpha() const { return FCore->SourceHasAlpha(); }
bool TAVPlayer::Buffering() const { return FCore->Buffering(); }
bool TAVPlayer::SourceLost() const { return FCore->SourceLost(); }
int TAVPlayer::VideoStreamCount() const { return FCore->VideoStreamCount(); }
int TAVPlayer::AudioStreamCount() const { return FCore->AudioStreamCount(); }
int TAVPlayer::SubtitleStreamCount() const { return FCore->SubtitleStreamCount(); }
double TAVPlayer::Duration() const { return FCore->Duration(); }
// Duration also has a setter, checked like the others; what writing it does is decided in the
// core.
void TAVPlayer::SetDuration(double value) {
  OnUIThread(*FCore, __func__);
  FCore->SetDuration(value);
}
double TAVPlayer::Position() const { return FCore->Position(); }
void TAVPlayer::SetPosition(double value) {
  OnUIThread(*FCore, __func__);
  FCore->SetPosition(value);
}
// Seek is an operation, not a property write, yet it takes the same UI-thread check as the
// setters.
void TAVPlayer::Seek(double value, TAVSeekMode mode) {
  OnUIThread(*FCore, __func__);
  FCore->Seek(value, mode);
}
int TAVPlayer::VideoWidth() const { return FCore->VideoWidth(); }
int TAVPlayer::VideoHeight() const { return FCore->VideoHeight(); }
bool TAVPlayer::Paused() const { return FCore->Paused(); }
bool TAVPlayer::Stepping() const { return FCore->Stepping(); }
bool TAVPlayer::Playing() const { return FCore->Playing(); }
int TAVPlayer::VideoStreamIndex() const { return FCore->VideoStreamIndex(); }
// The three index setters share one pattern: the thread check, then the position in the kind's
// list passed on.
void TAVPlayer::SetVideoStreamIndex(int value) {
  OnUIThread(*FCore, __func__);
  FCore->SetVideoStreamIndex(value);
}
int TAVPlayer::AudioStreamIndex() const { return FCore->AudioStreamIndex(); }
void TAVPlayer::SetAudioStreamIndex(int value) {
  OnUIThread(*FCore, __func__);
  FCore->SetAudioStreamIndex(value);
}
int TAVPlayer::SubtitleStreamIndex() const { return FCore->SubtitleStreamIndex(); }
void TAVPlayer::SetSubtitleStreamIndex(int value) {
  OnUIThread(*FCore, __func__);
  FCore->SetSubtitleStreamIndex(value);
}
// Returned by value, so the caller gets its own list; the same holds for Metadatas, Tracks and
// AttachedPictures below.
std::vector<std::string> TAVPlayer::ExternalSubtitleFiles() const { return FCore->ExternalSubtitleFiles(); }
int TAVPlayer::ExternalSubtitleIndex() const { return FCore->ExternalSubtitleIndex(); }
void TAVPlayer::SetExternalSubtitleIndex(int value) {
  OnUIThread(*FCore, __func__);
  FCore->SetExternalSubtitleIndex(value);
}
bool TAVPlayer::SubtitlesVisible() const { return FCore->SubtitlesVisible(); }
void TAVPlayer::SetSubtitlesVisible(bool value) {
  OnUIThread(*FCore, __func__);
  FCore->SetSubtitlesVisible(value);
}
double TAVPlayer::SubtitleDelay() const { return FCore->SubtitleDelay(); }
void TAVPlayer::SetSubtitleDelay(double seconds) {
  OnUIThread(*FCore, __func__);
  FCore->SetSubtitleDelay(seconds);
}
std::vector<std::string> TAVPlayer::Metadatas() const { return FCore->Metadatas(); }
bool TAVPlayer::Infinite() const { return FCore->Infinite(); }
double TAVPlayer::VideoFrameRate() const { return FCore->VideoFrameRate(); }
std::vector<TAVTrack> TAVPlayer::Tracks(TStreamKind kind) const { return FCore->Tracks(kind); }
std::vector<TAVAttachedPicture> TAVPlayer::AttachedPictures() const { return FCore->AttachedPictures(); }
bool TAVPlayer::FilterChanged() const { return FCore->FilterChanged(); }
double TAVPlayer::FPS() const { return FCore->FPS(); }
bool TAVPlayer::IsStreamed() const { return FCore->IsStreamed(); }
int64_t TAVPlayer::AudioCallbackTime() const { return FCore->AudioCallbackTime(); }
int TAVPlayer::AudioWriteBufSize() const { return FCore->AudioWriteBufSize(); }
// LastErrorMessage and OpenFailure come back as copies, so a caller can keep them after a later
// open changes the core's values.
std::string TAVPlayer::LastErrorMessage() const { return FCore->LastErrorMessage(); }
TAVOpenFailure TAVPlayer::OpenFailure() const { return FCore->OpenFailure(); }
AVRational TAVPlayer::SampleAspectRatio() const { return FCore->SampleAspectRatio(); }
// Measurement getters, forwarded unchecked like the rest.
int TAVPlayer::ShownPictures() const { return FCore->ShownPictures(); }
int TAVPlayer::DroppedPictures() const { return FCore->DroppedPictures(); }
double TAVPlayer::AudioClock() const { return FCore->AudioClock(); }
double TAVPlayer::MasterClockValue() const { return FCore->MasterClockValue(); }
TAVClock TAVPlayer::MasterClockKind() const { return FCore->MasterClockKind(); }
double TAVPlayer::PictureTimeBeingShown() const { return FCore->PictureTimeBeingShown(); }
// The last getter. Apart from the destroy observers, this face keeps no value of its own: every
// other read comes from the core.
int TAVPlayer::SilentBlocksWhileQueued() const { return FCore->SilentBlocksWhileQueued(); }

}  // namespace velloran
