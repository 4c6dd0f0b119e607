// How many processors the platform has for the run.
#pragma once

namespace platform {

// The number of processors online; 1 when the platform cannot tell.
unsigned ProcessorsOnline();

}  // namespace platform
