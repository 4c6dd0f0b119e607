#include "platform/Processors.h"

#include <windows.h>

namespace platform {

unsigned ProcessorsOnline() {
  // Every processor group counts, not only the one the process started in.
  const DWORD active = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return active > 0 ? static_cast<unsigned>(active) : 1u;
}

void LimitHeapArenas(unsigned /*arenas*/) {
  // The process heap has no per-thread arenas.
}

void GrowHeapInLargeSteps() {
  // The process heap takes its growth from the system on its own terms.
}

}  // namespace platform
