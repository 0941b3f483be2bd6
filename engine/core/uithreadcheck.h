#pragma once
// The player's operations belong to the thread of its host loop (the UI thread). A call from
// any other thread is a fault of the caller that would race the engine's UI-thread state, so
// it is checked in every build: it names the operation on stderr and aborts.
#include "hostloop.h"

namespace velloran {

void RequireUIThread(const THostLoop& loop, const char* operation);

}  // namespace velloran
