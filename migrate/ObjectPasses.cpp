#include "migrate/ObjectPasses.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Messages.h"
#include "foundation/PartsOnThreads.h"
#include "migrate/EventHandlers.h"
#include "migrate/PassNotes.h"
#include "migrate/TagIs.h"
#include "migrate/TagRenames.h"

const char* const PromotedProperties[kPromotedPropertyCount] = {
    "Buddy",
    "Cancel",
    "OK",
    "InPlaceActive",
    "NegotiateMenus",
    "DesignMode",
    "UserMode",
    "UIDead",
    "ShowGrabHandles",
    "ShowHatching",
    "DisableOleDragDrop",
    "Userid",
    "Password",
    "ConnectParams",
    "DataSource",
    "DBMSName",
    "SQL",
    "CursorType",
    "AutoPrepare",
    "Transaction",
    "BindPolicy",
    "BindLimit",
    "ConcurrencyLevel",
    "CursorName",
    "MaxLength",
    "RowsetSize",
    "AlwaysMoveCursor",
    "DisplayErrorDialog",
    "DisplayWarningDialog",
    "AutoOpen",
};

namespace {

// PromoteProperties, with its notes appended to notes, or printed where notes is null.
void PromotePropertiesNoting(SaveBlock& object, SaveBlock& componentData, std::string* notes);

// The window classes whose "Object" blocks get the visible style; compared exactly.
constexpr std::string_view kVisibleStyleClasses[] = {"WModelessDialog", "WDialog", "WMDIParent",
                                                     "WMDIChild"};

struct StatusBarRule {
  const char* oldTag;  // compared without regard to letter case
  const char* value;
};

// Both old status-bar properties become one "StatusBar" property with a text value.
constexpr StatusBarRule kStatusBarRules[] = {
    {"ShowStatusBar", "StatusBarAtBottom"},
    {"StatusBarOnTop", "StatusBarAtTop"},
};

constexpr int kStatusBarRuleCount = 2;

// The empty text, with a place of its own (see the byte functions it reaches).
constexpr std::string_view kNoText = "";

char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string_view BytesOf(const WString& text) {
  return {text.CStr(), static_cast<std::size_t>(text.ByteCount())};
}

// The comparison of two upper-cased copies, without making them: letters a to z equal A to Z.
bool EqualIgnoringCase(std::string_view text, std::string_view other) {
  if (text.size() != other.size())
    return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (UpperAscii(text[i]) != UpperAscii(other[i]))
      return false;
  }
  return true;
}

// A fixed set of names compared without regard to letter case, found by their length and
// their first letter: a tag of any other length or first letter is turned away after reading
// two of its bytes, and a candidate is compared only with the names that share both.
class FoldedNames {
 public:
  FoldedNames(const char* const* names, int count) {
    heads_.fill(-1);
    next_.fill(-1);
    for (int i = count - 1; i >= 0; --i) {  // chained in table order
      names_[static_cast<std::size_t>(i)] = names[i];
      const std::size_t key = KeyOf(names[i]);
      next_[static_cast<std::size_t>(i)] = heads_[key];
      heads_[key] = static_cast<std::int8_t>(i);
    }
  }

  // The table position of the name that equals text ignoring case, or -1.
  int Find(std::string_view text) const {
    if (text.empty() || text.size() > kMaxLength)
      return -1;
    for (int i = heads_[KeyOf(text)]; i >= 0; i = next_[static_cast<std::size_t>(i)]) {
      if (EqualIgnoringCase(text, names_[static_cast<std::size_t>(i)]))
        return i;
    }
    return -1;
  }

 private:
  static constexpr std::size_t kMaxLength = 31;
  static constexpr std::size_t kMaxNames = 32;

  static std::size_t KeyOf(std::string_view name) {
    return (name.size() << 5) | (static_cast<unsigned char>(UpperAscii(name[0])) & 31u);
  }

  std::array<std::string_view, kMaxNames> names_;
  std::array<std::int8_t, (kMaxLength + 1) << 5> heads_;
  std::array<std::int8_t, kMaxNames> next_;
};

const FoldedNames kPromotedNames(PromotedProperties, kPromotedPropertyCount);

// The old tags of the renames, then those of the status-bar rules.
const char* const kRetaggedTags[kTagRenameCount + kStatusBarRuleCount] = {
    TagRenames[0].oldTag, TagRenames[1].oldTag,      TagRenames[2].oldTag,
    TagRenames[3].oldTag, TagRenames[4].oldTag,      TagRenames[5].oldTag,
    TagRenames[6].oldTag, TagRenames[7].oldTag,      TagRenames[8].oldTag,
    TagRenames[9].oldTag, kStatusBarRules[0].oldTag, kStatusBarRules[1].oldTag,
};
static_assert(kTagRenameCount == 10 && kStatusBarRuleCount == 2, "one entry for each rule");

const FoldedNames kRetaggedNames(kRetaggedTags, kTagRenameCount + kStatusBarRuleCount);

// The walks below read each item of a large tree once, and the items lie scattered through
// memory. Before a block's children are walked, the first kFetchedAhead of them are fetched at
// once; while one child is worked on, the child kFetchedAhead places on (step 1 or -1) is
// fetched, and the tag text of the next one, whose item is then at hand.
constexpr int kFetchedAhead = 16;

inline void FetchChildren(const SaveBlock& block, int from, int step) {
  const int count = block.ItemCount();
  for (int i = from, n = 0; i >= 0 && i < count && n < kFetchedAhead; i += step, ++n)
    __builtin_prefetch(block.ItemAt(i));
}

inline void FetchAhead(const SaveBlock& block, int index, int step) {
  const int count = block.ItemCount();
  const int far = index + kFetchedAhead * step;
  if (far >= 0 && far < count)
    __builtin_prefetch(block.ItemAt(far));
  if (index + step >= 0 && index + step < count)
    __builtin_prefetch(block.ItemAt(index + step)->GetTag().CStr());
}

// A number becomes its decimal text ("0", "1", "42", "-5"), so that it keeps its value; other
// values stay.
void NumberToText(SaveItem& item) {
  if (item.GetType() != SaveItemType::Int)
    return;
  item.SetString(WString(std::to_string(item.GetInt()).c_str()));
}

bool HasVisibleStyleClass(const SaveBlock& object) {
  if (object.GetType() != SaveItemType::Ident && object.GetType() != SaveItemType::QuotedString)
    return false;
  const WString* className = object.GetString();
  const std::string_view name = className != nullptr ? BytesOf(*className) : kNoText;
  for (std::string_view visible : kVisibleStyleClasses) {
    if (name == visible)
      return true;
  }
  return false;
}

bool HasDirectChildTagged(const SaveBlock& block, std::string_view tag) {
  for (int i = 0; i < block.ItemCount(); ++i) {
    if (TagIs(block.ItemAt(i)->GetTag(), tag))
      return true;
  }
  return false;
}

// A file already at v1.3 is converted again on every run: the style is added only once. The
// answer is the same before and after the object's conversion, which adds no "WSVisible" item.
bool NeedsVisibleStyle(const SaveBlock& object) {
  return HasVisibleStyleClass(object) && !HasDirectChildTagged(object, "WSVisible");
}

// The new item needs no re-tagging.
void AddVisibleStyle(SaveBlock& object) {
  auto visible = std::make_unique<SaveItem>("WSVisible");
  visible->SetBool(true);
  object.AppendItem(std::move(visible));
}

// Where the re-tagging notes go: printed at once, or, in the walk that re-tags each top-level
// child right after its Object conversion, kept until that walk ends, so that they follow every
// note of the Object conversion in document order as a separate pass would print them.
class RetagNotes {
 public:
  explicit RetagNotes(bool held) : held_(held) {}

  void Add(const WString& upperOld, const char* newTag) {
    WString note("Note: re-tagged ");
    note.Append(upperOld);
    note.Append(" to ");
    note.Append(newTag);
    if (!held_) {
      PrintLine(note);
      return;
    }
    notes_.push_back({child_, std::string(note.CStr()) + "\n"});
  }

  // The top-level child whose subtree is re-tagged next.
  void BeginChild(int index) { child_ = index; }

  // Prints the kept notes by the position of their top-level child (the walk went from the last
  // child to the first), in the order they were made within one child.
  void PrintHeld() {
    std::stable_sort(notes_.begin(), notes_.end(),
                     [](const Held& a, const Held& b) { return a.child < b.child; });
    for (const Held& held : notes_)
      PrintText(held.line.c_str());
    notes_.clear();
  }

 private:
  struct Held {
    int child;
    std::string line;
  };

  bool held_;
  int child_ = 0;
  std::vector<Held> notes_;
};

// Applies the first rule whose old tag matches the item's tag: a tag rename (numbers turned into
// text, with a note) or a status-bar rule. No new tag is another rule's old tag, so a tag changes
// at most once per visit.
[[gnu::noinline]] void ApplyRetagRule(SaveItem& item, int rule, RetagNotes& notes) {
  if (rule < kTagRenameCount) {
    const TagRename& row = TagRenames[rule];
    WString upperOld(row.oldTag);
    upperOld.MakeUpper();
    item.SetTag(row.newTag);
    NumberToText(item);
    notes.Add(upperOld, row.newTag);
    return;
  }
  item.SetTag("StatusBar");
  item.SetString(WString(kStatusBarRules[rule - kTagRenameCount].value));
}

// Most tags match no rule; the rule is applied out of line.
inline void RetagItem(SaveItem& item, RetagNotes& notes) {
  const int rule = kRetaggedNames.Find(BytesOf(item.GetTag()));
  if (rule >= 0)
    ApplyRetagRule(item, rule, notes);
}

void RetagBelow(SaveBlock& parent, RetagNotes& notes);

// The item's own tag, then everything below it, in document order.
void RetagSubtree(SaveItem& item, RetagNotes& notes) {
  RetagItem(item, notes);
  if (SaveBlock* block = item.AsBlock())
    RetagBelow(*block, notes);
}

void RetagBelow(SaveBlock& parent, RetagNotes& notes) {
  // Re-tagging adds and removes no item, so the count is read once.
  const int count = parent.ItemCount();
  FetchChildren(parent, 0, 1);
  for (int i = 0; i < count; ++i) {
    FetchAhead(parent, i, 1);
    SaveItem& child = *parent.ItemAt(i);
    RetagItem(child, notes);
    if (SaveBlock* block = child.AsBlock())
      RetagBelow(*block, notes);
  }
}

// The Object conversion of one block; with notes, each child is re-tagged (with its subtree) as
// soon as the conversion is done with it, while it is still at hand. A child is done once its
// event passes or its promotions ran: the conversion changes no tag, and re-tagging changes no
// tag or value that it reads ("Event", "ComponentData", "FunctionName", "WSVisible", the
// promoted properties); a promoted item is appended to the object and re-tagged when the walk
// reaches it there, as a separate pass would meet it.
void ConvertObject(HandlerIndex& handlers, SaveBlock& object, RetagNotes* notes) {
  // The count is read again before each step: promoted items are appended meanwhile.
  FetchChildren(object, 0, 1);
  for (int i = 0; i < object.ItemCount(); ++i) {
    FetchAhead(object, i, 1);
    SaveItem* child = object.ItemAt(i);
    const WString& tag = child->GetTag();
    SaveBlock* block = nullptr;
    if (TagIs(tag, "Event")) {
      ConvertEventPasses(handlers, *child);
    } else if (TagIs(tag, "ComponentData")) {
      block = child->AsBlock();
      if (block != nullptr)
        PromoteProperties(object, *block);
    }
    if (notes != nullptr)
      RetagSubtree(*child, *notes);
  }
  if (NeedsVisibleStyle(object))
    AddVisibleStyle(object);
}

void ConvertObjectsWith(SaveBlock& root, RetagNotes* notes) {
  HandlerIndex handlers(root);
  FetchChildren(root, root.ItemCount() - 1, -1);
  for (int i = root.ItemCount() - 1; i >= 0; --i) {
    FetchAhead(root, i, -1);
    SaveItem* child = root.ItemAt(i);
    if (notes != nullptr)
      notes->BeginChild(i);
    SaveBlock* object = TagIs(child->GetTag(), "Object") ? child->AsBlock() : nullptr;
    if (object != nullptr) {
      ConvertObject(handlers, *object, notes);  // its own tag "Object" is no old tag
    } else if (notes != nullptr) {
      RetagSubtree(*child, *notes);
    }
  }
}

// The walk of ConvertFormTree on several threads. First the threads only read the tree: each
// scans a run of the root's children and lists, in the walk's order, the steps that change
// something (events, promotions, re-tagged items, visible styles), with what can be found ahead:
// an event's data class, its handler and the note its lookup decides. The lists stay right while
// the steps are taken: no step adds or removes an item that another step was chosen by, or
// changes a tag or value that one was chosen by (a tag changes once, when its item's Retag step
// comes; the events change their own values and code; the promotions move items, which keep
// their tags, and turn their numbers into text before the Retag steps of the moved items come),
// and what a rename changes in the index is found again.
//
// Then each run's promotions and visible styles are taken on the threads, in the run's order,
// and each Initialize event renames its own value and FunctionName values there: these change
// only the run's own subtrees and release no text (a replaced text is kept for the calling
// thread), and the promotions' notes are kept. Last, the calling thread takes the events and the
// re-tagged items alone, in the walk's order: a rename changes what later events find, and a
// re-tag releases its item's old tag, whose text items of other runs may share (the counts of a
// shared text belong to one thread). It prints every note where the walk met it. The events
// find their handlers by the names the scan read, so their renamed texts do not matter to them;
// the re-tags change no tag that another step was chosen by.
struct WalkStep {
  enum class Kind : std::uint8_t { Event, Promote, Retag, Visible };
  Kind kind;
  std::int8_t rule;   // Retag: the rule that matched
  int child;          // the root's child whose subtree holds the item
  SaveItem* item;     // the event, the ComponentData block, the re-tagged item or the object
  SaveBlock* object;  // Promote: the object the properties move to
};

// The steps of the root's children from end - 1 down to first.
struct WalkRun {
  int first = 0;
  int end = 0;
  std::vector<WalkStep> steps;
  std::vector<EventLookup> events;  // one for every Event step, in their order
  // What ComposeEventNote composed for each event, one after the other, and where each one's ends.
  std::string eventNotes;
  std::vector<std::size_t> eventNoteEnds;
  // The notes of the run's Promote steps, taken on a thread ahead of the rest, in their order,
  // and where each step's notes end.
  std::string promotionNotes;
  std::vector<std::size_t> promotionNoteEnds;
  // For each Initialize event, in their order: whether its own texts were renamed on that thread
  // (RenameInitializeEvent), and the handler by the name it gave, looked up there. The texts
  // replaced there wait in released for the calling thread, which lets them go.
  struct Initialize {
    bool renamed = false;
    HandlerLookup handler;
  };
  std::vector<Initialize> initialize;
  std::vector<WString> released;
};

bool HasPromotedProperty(const SaveBlock& block) {
  for (int i = 0; i < block.ItemCount(); ++i) {
    if (IsPromotedProperty(block.ItemAt(i)->GetTag()))
      return true;
  }
  return false;
}

// The scan of one run: what ConvertObject and the re-tagging would do, in their order, listed.
class WalkScan {
 public:
  WalkScan(const SaveBlock& root, const HandlerIndex& handlers, WalkRun& run)
      : root_(root), handlers_(handlers), run_(run) {}

  void Scan() {
    run_.steps.clear();
    run_.events.clear();
    run_.eventNotes.clear();
    run_.eventNoteEnds.clear();
    FetchChildren(root_, run_.end - 1, -1);
    for (int i = run_.end - 1; i >= run_.first; --i) {
      FetchAhead(root_, i, -1);
      child_ = i;
      SaveItem& child = *root_.ItemAt(i);
      SaveBlock* object = TagIs(child.GetTag(), "Object") ? child.AsBlock() : nullptr;
      if (object != nullptr)
        ScanObject(*object);
      else
        ScanRetagSubtree(child);
    }
  }

 private:
  void Add(WalkStep::Kind kind, SaveItem& item, int rule = 0, SaveBlock* object = nullptr) {
    run_.steps.push_back({kind, static_cast<std::int8_t>(rule), child_, &item, object});
  }

  void ScanObject(SaveBlock& object) {
    promoted_.clear();
    const int count = object.ItemCount();
    FetchChildren(object, 0, 1);
    for (int i = 0; i < count; ++i) {
      FetchAhead(object, i, 1);
      SaveItem& child = *object.ItemAt(i);
      const WString& tag = child.GetTag();
      SaveBlock* data = nullptr;
      if (TagIs(tag, "Event")) {
        Add(WalkStep::Kind::Event, child);
        run_.events.emplace_back();
        LookUpEvent(handlers_, child, run_.events.back());
        ComposeEventNote(run_.events.back(), run_.eventNotes);
        run_.eventNoteEnds.push_back(run_.eventNotes.size());
      } else if (TagIs(tag, "ComponentData")) {
        data = child.AsBlock();
      }
      if (data != nullptr && HasPromotedProperty(*data))
        ScanPromotion(object, *data);
      else
        ScanRetagSubtree(child);
    }
    // The promoted items, appended to the object, are re-tagged when the walk reaches them.
    for (SaveItem* item : promoted_)
      ScanRetagSubtree(*item);
    if (NeedsVisibleStyle(object))
      Add(WalkStep::Kind::Visible, object);
  }

  // Every promoted property leaves the block, from the last to the first, before the block is
  // re-tagged without them.
  void ScanPromotion(SaveBlock& object, SaveBlock& data) {
    Add(WalkStep::Kind::Promote, data, 0, &object);
    for (int i = data.ItemCount() - 1; i >= 0; --i) {
      if (IsPromotedProperty(data.ItemAt(i)->GetTag()))
        promoted_.push_back(data.ItemAt(i));
    }
    ScanRetagItem(data);
    for (int i = 0; i < data.ItemCount(); ++i) {
      SaveItem& child = *data.ItemAt(i);
      if (!IsPromotedProperty(child.GetTag()))
        ScanRetagSubtree(child);
    }
  }

  void ScanRetagItem(SaveItem& item) {
    const int rule = kRetaggedNames.Find(BytesOf(item.GetTag()));
    if (rule >= 0)
      Add(WalkStep::Kind::Retag, item, rule);
  }

  void ScanRetagSubtree(SaveItem& item) {
    ScanRetagItem(item);
    SaveBlock* block = item.AsBlock();
    if (block == nullptr)
      return;
    const int count = block->ItemCount();
    FetchChildren(*block, 0, 1);
    for (int i = 0; i < count; ++i) {
      FetchAhead(*block, i, 1);
      ScanRetagSubtree(*block->ItemAt(i));
    }
  }

  const SaveBlock& root_;
  const HandlerIndex& handlers_;
  WalkRun& run_;
  int child_ = 0;
  std::vector<SaveItem*> promoted_;  // of the object scanned, in the order they are appended
};

// Takes the promotions and the visible styles of one run, in their order, on any thread, and
// renames its Initialize events and looks up their handlers (no handler is renamed before
// ApplyRunInOrder); the promotions' notes are kept in the run. The rest is left for
// ApplyRunInOrder (see WalkStep).
void ApplyRunOwnSteps(const HandlerIndex& handlers, WalkRun& run) {
  constexpr std::size_t kStepsAhead = 8;
  const std::size_t count = run.steps.size();
  for (std::size_t at = 0; at < count && at < kStepsAhead; ++at)
    __builtin_prefetch(run.steps[at].item);
  std::size_t events = 0;
  for (std::size_t at = 0; at < count; ++at) {
    if (at + kStepsAhead < count)
      __builtin_prefetch(run.steps[at + kStepsAhead].item);
    const WalkStep& step = run.steps[at];
    if (step.kind == WalkStep::Kind::Event) {
      if (run.events[events++].initialize) {
        WalkRun::Initialize& initialize = run.initialize.emplace_back();
        std::string_view handlerName;
        initialize.renamed = RenameInitializeEvent(*step.item, run.released, handlerName);
        if (initialize.renamed)
          initialize.handler = handlers.LookUp(handlerName);
      }
    } else if (step.kind == WalkStep::Kind::Promote) {
      PromotePropertiesNoting(*step.object, *step.item->AsBlock(), &run.promotionNotes);
      run.promotionNoteEnds.push_back(run.promotionNotes.size());
    } else if (step.kind == WalkStep::Kind::Visible) {
      AddVisibleStyle(*step.item->AsBlock());
    }
  }
}

// Takes the events and the re-tagged items of one run in their order, on the calling thread, and
// prints the notes of the run's promotions between the events' lines, where the walk met them.
// The composed notes of the events that print nothing else, one after the other, are printed
// together, before anything else is printed.
void ApplyRunInOrder(HandlerIndex& handlers, const WalkRun& run, RetagNotes& notes) {
  // The events' items and handlers lie scattered through memory; their addresses are known
  // ahead.
  constexpr std::size_t kEventsAhead = 8;
  const std::size_t count = run.events.size();
  const auto fetch = [&](std::size_t at) {
    const EventLookup& event = run.events[at];
    // The name is read where the passes decide now (the note of a handler not found was
    // composed ahead).
    if (event.handler.found != nullptr || event.initialize)
      __builtin_prefetch(event.eventName.data());
    if (event.handler.found != nullptr)
      __builtin_prefetch(event.handler.found);
    if (event.firstUse != nullptr)
      __builtin_prefetch(event.firstUse);
  };
  for (std::size_t at = 0; at < count && at < kEventsAhead; ++at)
    fetch(at);
  std::size_t events = 0;
  std::size_t initializeEvents = 0;
  const std::string_view promotionNotes = run.promotionNotes;
  std::size_t promotions = 0;
  const std::string_view eventNotes = run.eventNotes;
  // The composed notes from waiting on up to noteFrom, the next event's, are still to be printed.
  std::size_t waiting = 0;
  std::size_t noteFrom = 0;
  const auto printWaiting = [&] {
    if (noteFrom > waiting)
      PrintText(eventNotes.substr(waiting, noteFrom - waiting));
    waiting = noteFrom;
  };
  for (const WalkStep& step : run.steps) {
    switch (step.kind) {
      case WalkStep::Kind::Event: {
        if (events + kEventsAhead < count)
          fetch(events + kEventsAhead);
        const std::size_t noteEnd = run.eventNoteEnds[events];
        const EventLookup& lookup = run.events[events++];
        if (PrintsOnlyItsNote(handlers, lookup)) {
          noteFrom = noteEnd;
          break;
        }
        printWaiting();
        const WalkRun::Initialize* initialize =
            lookup.initialize ? &run.initialize[initializeEvents++] : nullptr;
        ConvertEventPasses(
            handlers, *step.item, lookup, eventNotes.substr(noteFrom, noteEnd - noteFrom),
            initialize != nullptr && initialize->renamed ? &initialize->handler : nullptr);
        noteFrom = noteEnd;
        waiting = noteEnd;
        break;
      }
      case WalkStep::Kind::Promote: {
        printWaiting();
        const std::size_t from = promotions > 0 ? run.promotionNoteEnds[promotions - 1] : 0;
        const std::size_t end = run.promotionNoteEnds[promotions++];
        PrintText(promotionNotes.substr(from, end - from));
        break;
      }
      case WalkStep::Kind::Retag:
        printWaiting();
        notes.BeginChild(step.child);
        ApplyRetagRule(*step.item, step.rule, notes);
        break;
      case WalkStep::Kind::Visible:
        break;
    }
  }
  printWaiting();
}

// Runs of [0, count) in walk order, from the last index down: about runs of them, none empty.
template <typename Run>
std::vector<Run> RunsDown(int count, int runs) {
  std::vector<Run> cut;
  if (count <= 0)
    return cut;
  if (runs > count)
    runs = count;
  cut.resize(static_cast<std::size_t>(runs));
  for (int r = 0; r < runs; ++r) {
    Run& run = cut[static_cast<std::size_t>(r)];
    run.end = count - static_cast<int>(static_cast<long long>(count) * r / runs);
    run.first = count - static_cast<int>(static_cast<long long>(count) * (r + 1) / runs);
  }
  return cut;
}

// Scans every run on up to threads threads (see RunPartsOnThreads): a scan starts its run afresh.
template <typename Run, typename Scan>
void ScanOnThreads(std::vector<Run>& runs, unsigned threads, const Scan& scan) {
  RunPartsOnThreads(runs.size(), threads, [&](std::size_t at) { scan(runs[at]); });
}

// How many runs the threads share: several for each, so that one slow run delays little.
constexpr int kRunsPerThread = 8;

void ConvertObjectsOnThreads(SaveBlock& root, RetagNotes& notes, unsigned threads) {
  HandlerIndex handlers(root, threads);
  std::vector<WalkRun> runs =
      RunsDown<WalkRun>(root.ItemCount(), static_cast<int>(threads) * kRunsPerThread);
  ScanOnThreads(runs, threads, [&](WalkRun& run) { WalkScan(root, handlers, run).Scan(); });
  // A run's own steps change the tree: one that fails part of the way (no memory) cannot be
  // taken again from the start. What it threw reaches the caller, as on one thread.
  RunPartsOnceOnThreads(runs.size(), threads,
                        [&](std::size_t at) { ApplyRunOwnSteps(handlers, runs[at]); });
  // Most of what the events print was composed ahead; an Initialize event adds a line or two.
  constexpr std::size_t kInitializeNoteBytes = 96;
  std::size_t expected = 0;
  for (const WalkRun& run : runs) {
    expected += run.eventNotes.size() + run.promotionNotes.size();
    for (const EventLookup& event : run.events)
      expected += event.initialize ? kInitializeNoteBytes : 0;
  }
  ExpectPrinted(expected);
  for (WalkRun& run : runs) {
    ApplyRunInOrder(handlers, run, notes);
    run = WalkRun();
  }
}

// The lines of the code blocks from end - 1 down to first that hold "MainForm", from the last
// line of the last block on.
struct MainFormRun {
  int first = 0;
  int end = 0;
  std::vector<std::pair<WStringList*, int>> lines;
};

void ScanMainForm(const SaveBlock& root, MainFormRun& run) {
  run.lines.clear();
  for (int c = run.end - 1; c >= run.first; --c) {
    WStringList* lines = root.CodeAt(c)->GetLines();
    if (lines == nullptr)
      continue;
    for (int i = lines->Count() - 1; i >= 0; --i) {
      if (lines->View(i).find("MainForm") != std::string_view::npos)
        run.lines.emplace_back(lines, i);
    }
  }
}

// RenameMainForm with the lines found on threads and changed on the calling thread.
void RenameMainFormOnThreads(SaveBlock& root, unsigned threads) {
  std::vector<MainFormRun> runs =
      RunsDown<MainFormRun>(root.CodeCount(), static_cast<int>(threads) * kRunsPerThread);
  ScanOnThreads(runs, threads, [&](MainFormRun& run) { ScanMainForm(root, run); });
  for (const MainFormRun& run : runs) {
    for (const auto& [lines, index] : run.lines)
      ReplaceFirstBytes(lines->At(index), "MainForm", "__MainForm");
  }
}

}  // namespace

bool ConvertObjects(SaveBlock& root) {
  ConvertObjectsWith(root, nullptr);
  return true;
}

void PromoteProperties(SaveBlock& object, SaveBlock& componentData) {
  PromotePropertiesNoting(object, componentData, nullptr);
}

namespace {

void PromotePropertiesNoting(SaveBlock& object, SaveBlock& componentData, std::string* notes) {
  // The items are visited from the last to the first; the promoted ones move to the object in
  // that order, and the rest close up in one sweep. Most blocks promote nothing and are left
  // as they are.
  int last = componentData.ItemCount() - 1;
  FetchChildren(componentData, last, -1);
  for (; last >= 0; --last) {
    FetchAhead(componentData, last, -1);
    if (IsPromotedProperty(componentData.ItemAt(last)->GetTag()))
      break;
  }
  if (last < 0)
    return;
  SaveItemList items = componentData.TakeItems();
  for (std::size_t i = static_cast<std::size_t>(last) + 1; i-- > 0;) {
    SaveItem& child = *items[i];
    if (static_cast<int>(i) != last && !IsPromotedProperty(child.GetTag()))
      continue;
    if (notes != nullptr)
      AppendNoteLine(*notes, "Note: promoted ", BytesOf(child.GetTag()), " property");
    else
      PrintNoteLine("Note: promoted ", BytesOf(child.GetTag()), " property");
    NumberToText(child);
    object.AppendItem(std::move(items[i]));
  }
  items.erase(std::remove(items.begin(), items.end(), nullptr), items.end());
  componentData.ReplaceItems(std::move(items));
}

}  // namespace

bool IsPromotedProperty(const WString& tag) {
  return kPromotedNames.Find(BytesOf(tag)) >= 0;
}

void RetagItems(SaveItem& block) {
  SaveBlock* parent = block.AsBlock();
  if (parent == nullptr)
    return;
  RetagNotes notes(false);
  RetagBelow(*parent, notes);
}

bool RenameMainForm(SaveBlock& root) {
  for (int c = root.CodeCount() - 1; c >= 0; --c) {
    WStringList* lines = root.CodeAt(c)->GetLines();
    if (lines == nullptr)
      continue;
    for (int i = lines->Count() - 1; i >= 0; --i) {
      // Inserting "__" before the first "MainForm" is replacing it by "__MainForm".
      if (lines->View(i).find("MainForm") != std::string_view::npos)
        ReplaceFirstBytes(lines->At(i), "MainForm", "__MainForm");
    }
  }
  return true;
}

void ConvertFormTree(SaveBlock& root, bool renameMainForm, unsigned threads) {
  RetagNotes notes(true);
  if (threads > 1)
    ConvertObjectsOnThreads(root, notes, threads);
  else
    ConvertObjectsWith(root, &notes);
  notes.PrintHeld();
  if (!renameMainForm)
    return;
  if (threads > 1)
    RenameMainFormOnThreads(root, threads);
  else
    RenameMainForm(root);
}
