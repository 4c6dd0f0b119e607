/*
 * Tells the Windows errors for sharing and lock conflicts from all others.
 */
#include "platform/UnfollowedRead.h"

#include <windows.h>

namespace platform {

bool IsSharingRefused(int error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

}  // namespace platform
