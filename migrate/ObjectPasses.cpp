#include "migrate/ObjectPasses.h"

bool ConvertObjects(SaveBlock&) {
  return true;
}
void PromoteProperties(SaveBlock&, SaveBlock&) {}
bool IsPromotedProperty(const WString&) {
  return false;
}
void RetagItems(SaveItem&) {}
bool RenameMainForm(SaveBlock&) {
  return true;
}
