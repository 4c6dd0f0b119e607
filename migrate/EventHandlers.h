// Event handler migration: the event-data class of every handler, and the "Initialize" event
// that becomes "Create". Both passes work on one Event block of a form's tree and the handler
// code it names, print their notes on standard error and never fail the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/WString.h"
#include "model/SaveTree.h"

// Replaces the first occurrence of searched in text (with letter case); true when one was
// replaced. An empty searched text is never found.
bool ReplaceFirst(WString& text, const WString& searched, const WString& replacement);
// The same with the searched text and the replacement as bytes.
bool ReplaceFirstBytes(WString& text, std::string_view searched, std::string_view replacement);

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

// The root's code blocks by name, so that finding an event's handler does not walk them all.
// Find gives what a walk from the first code block to the last would give: the first whose
// name equals the handler name exactly (a code block without a name has the empty name). It
// stays right while code blocks are renamed through Rename; the root's code list and the code
// blocks' names must not change otherwise while the index is in use (it keeps a view of each
// name, so that a lookup reads the name's bytes alone).
class HandlerIndex {
 public:
  explicit HandlerIndex(const SaveBlock& root);

  SaveCode* Find(std::string_view name) const;
  SaveCode* Find(const WString& name) const;
  SaveCode* Find(const char* name) const { return Find(std::string_view(name)); }
  // Replaces the first occurrence of searched in the code block's name and files the block
  // under its new name; true when the name changed.
  bool Rename(SaveCode& code, const WString& searched, const WString& replacement);

 private:
  // The code block positions whose names share one hash, chained through next_ in root order.
  // A slot is claimed for the high half of a hash (names whose hashes agree in that half and
  // meet on one probe path share a chain, which the name comparison sorts out). It stays
  // claimed once taken, also when its chain becomes empty, until the table is rebuilt.
  static constexpr int kUnclaimed = -2;
  struct Slot {
    std::uint32_t check = 0;  // the high half of the hash
    int first = kUnclaimed;   // -1: claimed, no code block of this hash left
  };

  static std::uint64_t HashOf(std::string_view name);
  // The slot of hash, claimed for it when none is.
  std::size_t SlotOf(std::uint64_t hash);
  // The slot claimed for hash, or slots_.size() when none is.
  std::size_t FindSlot(std::uint64_t hash) const;
  // Files every code block by its name and hash into a table of size slots.
  void Rebuild(std::size_t size, const std::vector<std::uint64_t>& hashes);
  // Files the block at position under its name; the table is rebuilt when it is half full.
  void Insert(int position);
  void Remove(std::size_t slot, int position);

  const SaveBlock& root_;
  std::vector<Slot> slots_;  // open addressing; the count is a power of two
  std::vector<int> lasts_;   // by slot: the last position of its chain
  std::size_t claimed_ = 0;
  std::vector<int> next_;                // by position: the next position of the same hash, or -1
  std::vector<std::string_view> names_;  // by position: the code block's name
};

// Puts the event's own data class in place of the first "WEventData" of its handler.
void ConvertEventDataClass(HandlerIndex& handlers, SaveItem& event);
// Renames an "Initialize" event, its "FunctionName" values, its handler's code block and the
// handler's definition line to "Create".
void ConvertInitializeEvent(HandlerIndex& handlers, SaveItem& event);

// Both passes on one Event block, in their order: what the Object walk runs for every event.
void ConvertEventPasses(HandlerIndex& handlers, SaveItem& event);

// The same for one event, with an index made for the call.
void ConvertEventDataClass(SaveBlock& root, SaveItem& event);
void ConvertInitializeEvent(SaveBlock& root, SaveItem& event);
