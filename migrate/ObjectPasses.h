// The tree passes of the v1.2 step: Object walk with property promotion and dialog style,
// re-tagging, and the main form rename in code lines.
#pragma once

#include "foundation/WString.h"
#include "model/SaveTree.h"

bool ConvertObjects(SaveBlock& root);
void PromoteProperties(SaveBlock& object, SaveBlock& componentData);
bool IsPromotedProperty(const WString& tag);
void RetagItems(SaveItem& block);
bool RenameMainForm(SaveBlock& root);
