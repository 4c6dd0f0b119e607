#include "migrate/ObjectPasses.h"

#include <memory>

#include "foundation/Messages.h"
#include "migrate/EventHandlers.h"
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

SaveBlock* AsBlock(SaveItem& item) {
  return item.IsKindOfId(SaveBlock::StaticClassId()) ? static_cast<SaveBlock*>(&item) : nullptr;
}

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

bool HasDirectChildTagged(const SaveBlock& block, const char* tag) {
  for (int i = 0; i < block.ItemCount(); ++i) {
    if (block.ItemAt(i)->GetTag() == tag)
      return true;
  }
  return false;
}

void ConvertObject(HandlerIndex& handlers, SaveBlock& object) {
  // The count is read again before each step: promoted items are appended meanwhile.
  for (int i = 0; i < object.ItemCount(); ++i) {
    SaveItem* child = object.ItemAt(i);
    if (child->GetTag() == "Event") {
      ConvertEventDataClass(handlers, *child);
      ConvertInitializeEvent(handlers, *child);
    } else if (child->GetTag() == "ComponentData") {
      if (SaveBlock* componentData = AsBlock(*child))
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
    if (child->GetTag() != "Object")
      continue;
    if (SaveBlock* object = AsBlock(*child))
      ConvertObject(handlers, *object);
  }
  return true;
}

void PromoteProperties(SaveBlock& object, SaveBlock& componentData) {
  for (int i = componentData.ItemCount() - 1; i >= 0; --i) {
    SaveItem* child = componentData.ItemAt(i);
    if (!IsPromotedProperty(child->GetTag()))
      continue;
    WString note("Note: promoted ");
    note.Append(child->GetTag());
    note.Append(" property");
    PrintLine(note);
    NumberToText(*child);
    object.AppendItem(componentData.RemoveItemAt(i));
  }
}

bool IsPromotedProperty(const WString& tag) {
  for (const char* property : PromotedProperties) {
    if (EqualIgnoringCase(tag, property))
      return true;
  }
  return false;
}

void RetagItems(SaveItem& block) {
  SaveBlock* parent = AsBlock(block);
  if (parent == nullptr)
    return;
  for (int i = 0; i < parent->ItemCount(); ++i) {
    SaveItem& child = *parent->ItemAt(i);
    // No new tag is another rule's old tag, so a tag changes at most once per visit.
    if (!ApplyTagRename(child))
      ApplyStatusBarRule(child);
    if (child.ItemCount() > 0)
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
