// The tree passes of the v1.2 step, run in this order: the Object walk (event handlers,
// property promotion and dialog style), re-tagging, and the main form rename in code lines.
// They change the tree in place, print their notes on standard error and never fail the file.
#pragma once

#include "foundation/WString.h"
#include "model/SaveTree.h"

constexpr int kPromotedPropertyCount = 30;

// The properties that move from a "ComponentData" block to its "Object" block, in the order in
// which they are tried; compared without regard to letter case.
extern const char* const PromotedProperties[kPromotedPropertyCount];

// Walks the root's "Object" blocks from the last to the first: converts their Event blocks,
// promotes the properties of their "ComponentData" blocks and gives the four window classes a
// "WSVisible" item when they have none yet. Returns true.
bool ConvertObjects(SaveBlock& root);
// Moves every promoted property of componentData, from the last to the first, to the end of
// object (so they end up in reverse order), numbers turned into their decimal text.
void PromoteProperties(SaveBlock& object, SaveBlock& componentData);
bool IsPromotedProperty(const WString& tag);
// Renames old tags below block, at every depth in document order: the tag renames and the two
// status-bar properties. The block's own tag is not examined.
void RetagItems(SaveItem& block);
// Inserts "__" before the first "MainForm" of every code line of the root. Returns true.
bool RenameMainForm(SaveBlock& root);

// The three passes in their order, with the same effects and notes as ConvertObjects, then
// RetagItems on the root, then (when renameMainForm) RenameMainForm; the first two share one
// walk of the tree, each top-level child re-tagged right after its Object conversion.
void ConvertFormTree(SaveBlock& root, bool renameMainForm);
