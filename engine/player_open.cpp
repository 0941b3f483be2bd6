// TAVPlayer: the open routine.
#include "averror.h"
#include "player.h"

namespace velloran {

void TAVPlayer::DoOpen() {
  // Sources cannot be opened yet: report the failure the way every failed open does.
  {
    std::lock_guard lock(FErrorLock);
    FLastErrorMessage = "Failed to open the video";
  }
  if (FBlockOpen) throw EAVError("Failed to open the file:" + FMovie);
  FHostLoop.Sync().Synchronize([this] {
    if (OnConnectionError) OnConnectionError(this, LastErrorMessage());
  });
}

}  // namespace velloran
