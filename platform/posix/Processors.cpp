#include "platform/Processors.h"

#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

unsigned ProcessorsOnline() {
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1u;
}

void LimitHeapArenas(unsigned arenas) {
#if defined(__GLIBC__)
  if (arenas > 0)
    ::mallopt(M_ARENA_MAX, static_cast<int>(arenas));
#else
  (void)arenas;
#endif
}

void GrowHeapInLargeSteps() {
#if defined(__GLIBC__)
  // The padding each growth adds. An arena of a thread other than the first is at most 64 MB:
  // with this padding its whole span is made usable when it is created.
  constexpr int kGrowthPadding = 64 << 20;
  ::mallopt(M_TOP_PAD, kGrowthPadding);
#endif
}

}  // namespace platform
