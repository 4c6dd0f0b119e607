// Event handler migration: the event-data class of every handler, and the "Initialize" event
// that becomes "Create". Both passes work on one Event block of a form's tree and the handler
// code it names, print their notes on standard error and never fail the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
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

// A name looked up in a HandlerIndex: the name, its HashOf, and what the index found for it then.
struct HandlerLookup {
  std::string_view name;
  std::uint64_t hash = 0;
  SaveCode* found = nullptr;
};

// The root's code blocks by name, so that finding an event's handler does not walk them all.
// Find gives what a walk from the first code block to the last would give: the first whose
// name equals the handler name exactly (a code block without a name has the empty name). It
// stays right while code blocks are renamed through Rename; the root's code list and the code
// blocks' names must not change otherwise while the index is in use (it keeps a view of each
// name, so that a lookup reads the name's bytes alone).
class HandlerIndex {
 public:
  // With threads above one, the code blocks' names are read and hashed on that many threads.
  explicit HandlerIndex(const SaveBlock& root, unsigned threads = 1);

  SaveCode* Find(std::string_view name) const;
  SaveCode* Find(const WString& name) const;
  SaveCode* Find(const char* name) const { return Find(std::string_view(name)); }
  // The same for a name whose HashOf is known.
  SaveCode* FindHashed(std::string_view name, std::uint64_t hash) const;
  // The lookup of name as the index stands.
  HandlerLookup LookUp(std::string_view name) const;
  // What Find gives now for a name looked up before any rename: what was found then, unless a
  // rename may have moved the name since (MayHaveRenamed), when it is found again.
  SaveCode* FindAgain(const HandlerLookup& lookup) const;
  // Replaces the first occurrence of searched in the code block's name and files the block
  // under its new name; true when the name changed.
  bool Rename(SaveCode& code, const WString& searched, const WString& replacement);

  // False when no rename so far took a name of this hash away or gave one: then Find gives for
  // every name of the hash what it gave before the first rename. (True may also come for a
  // hash that shares the filter's bit with a renamed one.)
  bool MayHaveRenamed(std::uint64_t hash) const;

  static std::uint64_t HashOf(std::string_view name);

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

  // The slot of hash, claimed for it when none is.
  std::size_t SlotOf(std::uint64_t hash);
  // The slot claimed for hash, or slots_.size() when none is.
  std::size_t FindSlot(std::uint64_t hash) const;
  // Files every code block by its name and hash into a table of size slots.
  void Rebuild(std::size_t size, const std::vector<std::uint64_t>& hashes);
  // Files the block at position under its name; the table is rebuilt when it is half full.
  void Insert(int position);
  void Remove(std::size_t slot, int position);
  void MarkRenamed(std::uint64_t hash);

  const SaveBlock& root_;
  std::vector<Slot> slots_;  // open addressing; the count is a power of two
  std::vector<int> lasts_;   // by slot: the last position of its chain
  std::size_t claimed_ = 0;
  std::vector<int> next_;                // by position: the next position of the same hash, or -1
  std::vector<std::string_view> names_;  // by position: the code block's name
  std::vector<std::uint64_t> renamed_;   // a bit for every hash a rename took away or gave
  int renamedShift_ = 64;                // a hash shifted right by it gives its bit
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

// What the event passes read of an Event block and the index before they change anything,
// found without changing either (so on any thread while nothing changes the tree).
struct EventLookup {
  std::string_view eventName;
  const char* className = nullptr;  // null: not a known event
  bool initialize = false;          // the event is "Initialize"
  HandlerLookup handler;            // of the first FunctionName's text then
  const char* firstUse = nullptr;   // the handler's first "WEventData" then, to fetch ahead
};
void LookUpEvent(const HandlerIndex& handlers, const SaveItem& event, EventLookup& lookup);
// Appends to notes the line the event passes print for the looked-up event where the lookup
// decides it ahead (an unrecognized event; a handler not found, unless a rename gives its name
// meanwhile); nothing where the passes decide. The note is made on whichever thread looked the
// event up, and printed as it stands.
void ComposeEventNote(const EventLookup& lookup, std::string& notes);
// True when ConvertEventPasses for the looked-up event, with the index as it is, would print the
// note ComposeEventNote composed and do nothing else: the caller may then print that note in its
// place instead (together with the notes of the events around it).
bool PrintsOnlyItsNote(const HandlerIndex& handlers, const EventLookup& lookup);
// The part of the Initialize pass that changes the event alone, for a looked-up Initialize
// event, on whichever thread holds the event: its value and its FunctionName values renamed.
// The texts it replaces are moved to released instead of being let go (the thread that owns the
// texts they may share lets them go); handlerName views the name the handler is to be found by.
// False, with nothing changed, where a FunctionName text holds a zero byte or characters are
// not bytes: the whole pass is then left to ConvertEventPasses.
bool RenameInitializeEvent(SaveItem& event, std::vector<WString>& released,
                           std::string_view& handlerName);
// ConvertEventPasses with what LookUpEvent found for the event while neither the event nor its
// handlers' names have changed since; the handler is found again when a rename may have moved it.
// note: what ComposeEventNote composed for the event. renamedHandler: for an Initialize event that
// RenameInitializeEvent changed, the lookup of the name it gave, made before any handler was
// renamed; null otherwise.
void ConvertEventPasses(HandlerIndex& handlers, SaveItem& event, const EventLookup& lookup,
                        std::string_view note, const HandlerLookup* renamedHandler = nullptr);
