/*
 * Answers false for every error: POSIX opens have no sharing modes.
 */
#include "platform/UnfollowedRead.h"

namespace platform {

bool IsSharingRefused(int) {
  return false;
}

}  // namespace platform
