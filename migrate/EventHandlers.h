// Event handler migration: the event-data class of every handler, and the "Initialize" event
// that becomes "Create".
#pragma once

#include "foundation/WString.h"
#include "model/SaveTree.h"

// Replaces the first occurrence of searched in text (with letter case); true when one was
// replaced.
bool ReplaceFirst(WString& text, const WString& searched, const WString& replacement);

// The event-data class of an event name, or null when the event is not known.
const char* EventDataClassOf(const WString& eventName);

void ConvertEventDataClass(SaveBlock& root, SaveItem& event);
void ConvertInitializeEvent(SaveBlock& root, SaveItem& event);
