#include "foundation/Messages.h"

int main(int, char**) {
  PrintText(
      "Usage: cvnvf\nrun in the root directory of a project,\nall sub-directories are converted "
      "(original\nfiles are backed up\n\n");
  return -1;
}
