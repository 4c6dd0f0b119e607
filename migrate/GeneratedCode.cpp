#include "migrate/GeneratedCode.h"

bool FixGeneratedCode(SaveBlock&) {
  return false;
}

void ReplaceLines(SaveCode&, const char*, const char*) {}
