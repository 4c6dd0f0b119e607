#include "migrate/ObjectPasses.h"

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Messages.h"
#include "migrate/EventHandlers.h"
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
constexpr const char* kVisibleStyleClasses[] = {"WModelessDialog", "WDialog", "WMDIParent",
                                                "WMDIChild"};

struct StatusBarRule {
  const char* oldTag;  // in capital letters: compared without regard to letter case
  const char* value;
};

// Both old status-bar properties become one "StatusBar" property with a text value.
constexpr StatusBarRule kStatusBarRules[] = {
    {"SHOWSTATUSBAR", "StatusBarAtBottom"},
    {"STATUSBARONTOP", "StatusBarAtTop"},
};

WString UpperCopy(const WString& text) {
  WString upper(text, true);
  upper.MakeUpper();
  return upper;
}

// The comparison of two upper-cased copies, without making them: letters a to z equal A to Z.
bool EqualIgnoringCase(const WString& text, const char* other) {
  const char* a = text.CStr();
  for (; *a != '\0' && *other != '\0'; ++a, ++other) {
    const char x = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 'a' + 'A') : *a;
    const char y =
        (*other >= 'a' && *other <= 'z') ? static_cast<char>(*other - 'a' + 'A') : *other;
    if (x != y)
      return false;
  }
  return *a == *other;
}

// A number becomes the text "1" when it is not zero and "0" when it is; other values stay.
void NumberToText(SaveItem& item) {
  if (item.GetType() != SaveItemType::Int)
    return;
  item.SetString(std::make_unique<WString>(item.GetBool() ? "1" : "0"));
}

bool HasVisibleStyleClass(const SaveBlock& object) {
  WString className;
  if (!object.CopyString(className))
    return false;
  for (const char* name : kVisibleStyleClasses) {
    if (className == name)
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

void ConvertObject(HandlerIndex& handlers, SaveBlock& object) {
  // The count is read again before each step: promoted items are appended meanwhile.
  for (int i = 0; i < object.ItemCount(); ++i) {
    SaveItem* child = object.ItemAt(i);
    if (TagIs(child->GetTag(), "Event")) {
      ConvertEventDataClass(handlers, *child);
      ConvertInitializeEvent(handlers, *child);
    } else if (TagIs(child->GetTag(), "ComponentData")) {
      if (SaveBlock* componentData = child->AsBlock())
        PromoteProperties(object, *componentData);
    }
  }
  // A file already at v1.3 is converted again on every run: the style is added only once.
  if (HasVisibleStyleClass(object) && !HasDirectChildTagged(object, "WSVisible")) {
    auto visible = std::make_unique<SaveItem>("WSVisible");
    visible->SetBool(true);
    object.AppendItem(std::move(visible));
  }
}

char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The first two bytes of a tag, upper-cased, and its length, mixed into one of kTagKeyCount
// numbers. Tags that are equal ignoring case have the same key.
constexpr std::size_t kTagKeyCount = 4096;

std::size_t TagKeyOf(const char* tag, std::size_t length) {
  const auto first = static_cast<unsigned char>(UpperAscii(tag[0]));
  const auto second = first != 0 ? static_cast<unsigned char>(UpperAscii(tag[1])) : 0;
  const std::uint32_t mixed = ((static_cast<std::uint32_t>(first) << 14) |
                               (static_cast<std::uint32_t>(second) << 6) | (length & 63u)) *
                              2654435761u;
  return mixed >> 20;  // the top 12 bits
}

// The keys of a set of tags: a tag with any other key equals none of them ignoring case, which
// spares most tags the comparison with each one.
class TagFilter {
 public:
  void Add(const char* tag) { known_.set(TagKeyOf(tag, std::strlen(tag))); }
  bool MayMatch(const WString& tag) const {
    return known_.test(TagKeyOf(tag.CStr(), static_cast<std::size_t>(tag.ByteCount())));
  }

 private:
  std::bitset<kTagKeyCount> known_;
};

// The old tags of the renames and of the status-bar rules.
bool MayBeRetagged(const WString& tag) {
  static const TagFilter prefixes = [] {
    TagFilter set;
    for (const TagRename& row : TagRenames)
      set.Add(row.oldTag);
    for (const StatusBarRule& rule : kStatusBarRules)
      set.Add(rule.oldTag);
    return set;
  }();
  return prefixes.MayMatch(tag);
}

bool MayBePromoted(const WString& tag) {
  static const TagFilter prefixes = [] {
    TagFilter set;
    for (const char* property : PromotedProperties)
      set.Add(property);
    return set;
  }();
  return prefixes.MayMatch(tag);
}

// Applies the first tag rename whose old tag matches; true when the tag was renamed.
bool ApplyTagRename(SaveItem& item) {
  for (const TagRename& row : TagRenames) {
    if (!EqualIgnoringCase(item.GetTag(), row.oldTag))
      continue;
    const WString upperOld = UpperCopy(row.oldTag);
    item.SetTag(row.newTag);
    NumberToText(item);
    WString note("Note: re-tagged ");
    note.Append(upperOld);
    note.Append(" to ");
    note.Append(row.newTag);
    PrintLine(note);
    return true;
  }
  return false;
}

void ApplyStatusBarRule(SaveItem& item) {
  for (const StatusBarRule& rule : kStatusBarRules) {
    if (!EqualIgnoringCase(item.GetTag(), rule.oldTag))
      continue;
    item.SetTag("StatusBar");
    item.SetString(std::make_unique<WString>(rule.value));
    return;
  }
}

}  // namespace

bool ConvertObjects(SaveBlock& root) {
  HandlerIndex handlers(root);
  for (int i = root.ItemCount() - 1; i >= 0; --i) {
    SaveItem* child = root.ItemAt(i);
    if (!TagIs(child->GetTag(), "Object"))
      continue;
    if (SaveBlock* object = child->AsBlock())
      ConvertObject(handlers, *object);
  }
  return true;
}

void PromoteProperties(SaveBlock& object, SaveBlock& componentData) {
  // The items are visited from the last to the first; the promoted ones move to the object in
  // that order, and the rest go back in one sweep.
  SaveItemList items = componentData.TakeItems();
  std::vector<bool> promoted(items.size(), false);
  for (std::size_t i = items.size(); i-- > 0;) {
    SaveItem& child = *items[i];
    if (!IsPromotedProperty(child.GetTag()))
      continue;
    WString note("Note: promoted ");
    note.Append(child.GetTag());
    note.Append(" property");
    PrintLine(note);
    NumberToText(child);
    promoted[i] = true;
    object.AppendItem(std::move(items[i]));
  }
  SaveItemList kept;
  kept.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!promoted[i])
      kept.push_back(std::move(items[i]));
  }
  componentData.ReplaceItems(std::move(kept));
}

bool IsPromotedProperty(const WString& tag) {
  if (!MayBePromoted(tag))
    return false;
  for (const char* property : PromotedProperties) {
    if (EqualIgnoringCase(tag, property))
      return true;
  }
  return false;
}

void RetagItems(SaveItem& block) {
  SaveBlock* parent = block.AsBlock();
  if (parent == nullptr)
    return;
  for (int i = 0; i < parent->ItemCount(); ++i) {
    SaveItem& child = *parent->ItemAt(i);
    // No new tag is another rule's old tag, so a tag changes at most once per visit.
    if (MayBeRetagged(child.GetTag()) && !ApplyTagRename(child))
      ApplyStatusBarRule(child);
    if (child.AsBlock() != nullptr)
      RetagItems(child);
  }
}

bool RenameMainForm(SaveBlock& root) {
  const WString searched("MainForm");
  const WString replacement("__MainForm");
  for (int c = root.CodeCount() - 1; c >= 0; --c) {
    WStringList* lines = root.CodeAt(c)->GetLines();
    if (lines == nullptr)
      continue;
    for (int i = lines->Count() - 1; i >= 0; --i) {
      // Inserting "__" before the first "MainForm" is replacing it by "__MainForm".
      ReplaceFirst(lines->At(i), searched, replacement);
    }
  }
  return true;
}
