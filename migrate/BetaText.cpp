#include "migrate/BetaText.h"

#include "foundation/Messages.h"

bool ConvertBetaText(const char* sourcePath, const char*, WString& errorText) {
  ComposeDiagnostic(errorText, sourcePath, MessageCode::E02);
  return false;
}
