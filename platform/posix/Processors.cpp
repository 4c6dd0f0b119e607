#include "platform/Processors.h"

#include <unistd.h>

namespace platform {

unsigned ProcessorsOnline() {
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1u;
}

}  // namespace platform
