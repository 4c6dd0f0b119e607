#include "driver/Run.h"

int main(int argc, char** argv) {
  return RunConverter(argc, argv);
}
