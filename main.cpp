#include "driver/Run.h"
#include "platform/Signals.h"

int main(int argc, char** argv) {
  // A run stopped by a signal ends between two steps, with every file whole.
  platform::InstallStopSignals();
  return RunConverter(argc, argv);
}
