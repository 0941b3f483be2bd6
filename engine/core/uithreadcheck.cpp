/*
 * Aborts the process, after naming the operation on stderr, when called off the host loop's
 * thread.
 */
#include "uithreadcheck.h"

#include <cstdio>
#include <cstdlib>

namespace velloran {

void RequireUIThread(const THostLoop& loop, const char* operation) {
  if (loop.IsUIThread()) return;
  std::fprintf(stderr, "player operation %s called off the UI thread\n", operation);
  std::fflush(stderr);
  std::abort();
}

}  // namespace velloran
