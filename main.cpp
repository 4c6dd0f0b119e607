#include "driver/Run.h"
#include "platform/FileSystem.h"
#include "platform/Signals.h"

int main(int argc, char** argv) {
  // Started with a standard descriptor closed, the run would give that number to a file it
  // converts and write its report into it; with nowhere to report, nothing is converted.
  if (!platform::KeepStandardStreamsOpen())
    return kExitFailure;
  // A run stopped by a signal ends between two steps, with every file whole.
  platform::InstallStopSignals();
  return RunConverter(argc, argv);
}
