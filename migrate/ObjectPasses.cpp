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

}  // namespace

bool ConvertObjects(SaveBlock& root) {
  ConvertObjectsWith(root, nullptr);
  return true;
}

void PromoteProperties(SaveBlock& object, SaveBlock& componentData) {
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
    PrintNoteLine("Note: promoted ", BytesOf(child.GetTag()), " property");
    NumberToText(child);
    object.AppendItem(std::move(items[i]));
  }
  items.erase(std::remove(items.begin(), items.end(), nullptr), items.end());
  componentData.ReplaceItems(std::move(items));
}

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

void ConvertFormTree(SaveBlock& root, bool renameMainForm) {
  RetagNotes notes(true);
  ConvertObjectsWith(root, &notes);
  notes.PrintHeld();
  if (renameMainForm)
    RenameMainForm(root);
}
