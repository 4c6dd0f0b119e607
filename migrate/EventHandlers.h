// Event handler migration: the event-data class of every handler, and the "Initialize" event
// that becomes "Create". Both passes work on one Event block of a form's tree and the handler
// code it names, print their notes on standard error and never fail the file.
#pragma once

#include "foundation/WString.h"
#include "model/SaveTree.h"

// Replaces the first occurrence of searched in text (with letter case); true when one was
// replaced. An empty searched text is never found.
bool ReplaceFirst(WString& text, const WString& searched, const WString& replacement);

// One row of the event table: an event name and the event-data class its handler takes.
struct EventDataClass {
  const char* eventName;
  const char* className;
};

constexpr int kEventDataClassCount = 161;

// The event table, followed by an end marker whose eventName is null.
extern const EventDataClass EventDataClasses[kEventDataClassCount + 1];

// The event-data class of an event name (exact comparison, letter case included), or null
// when the event is not known.
const char* EventDataClassOf(const WString& eventName);

// Puts the event's own data class in place of the first "WEventData" of its handler.
void ConvertEventDataClass(SaveBlock& root, SaveItem& event);
// Renames an "Initialize" event, its "FunctionName" values, its handler's code block and the
// handler's definition line to "Create".
void ConvertInitializeEvent(SaveBlock& root, SaveItem& event);
