#include "migrate/EventHandlers.h"

bool ReplaceFirst(WString&, const WString&, const WString&) {
  return false;
}
const char* EventDataClassOf(const WString&) {
  return nullptr;
}
void ConvertEventDataClass(SaveBlock&, SaveItem&) {}
void ConvertInitializeEvent(SaveBlock&, SaveItem&) {}
