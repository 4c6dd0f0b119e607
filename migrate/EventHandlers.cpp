#include "migrate/EventHandlers.h"

#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "foundation/Messages.h"

bool ReplaceFirst(WString& text, const WString& searched, const WString& replacement) {
  // Where characters are bytes, a byte search finds the same first occurrence at once.
  if (!WString::MultiByteMode() && !searched.IsBlank() &&
      std::string_view(text.CStr(), static_cast<std::size_t>(text.ByteCount()))
              .find(std::string_view(searched.CStr(),
                                     static_cast<std::size_t>(searched.ByteCount()))) ==
          std::string_view::npos) {
    return false;
  }
  const int at = text.Find(searched, 0, false);
  if (at < 0)
    return false;
  WString changed = text.Head(at);
  changed.Append(replacement);
  changed.Append(text.Slice(at + searched.CharCount(), text.CharCount()));
  text = changed;
  return true;
}

// Event names are unique, so the order of the rows does not change a lookup. Grouped by class.
const EventDataClass EventDataClasses[kEventDataClassCount + 1] = {
    {"Activate", "WActivateEventData"},
    {"Deactivate", "WActivateEventData"},
    {"AdjustCursor", "WEventData"},
    {"BeginLabelEdit", "WEventData"},
    {"BeginOwnerDraw", "WEventData"},
    {"Cancel", "WEventData"},
    {"CanInplaceActivate", "WEventData"},
    {"Change", "WEventData"},
    {"Click", "WEventData"},
    {"Close", "WEventData"},
    {"Connect", "WEventData"},
    {"Destroy", "WEventData"},
    {"Disconnect", "WEventData"},
    {"DropDown", "WEventData"},
    {"DropDownSelect", "WEventData"},
    {"EndOwnerDraw", "WEventData"},
    {"FetchData", "WEventData"},
    {"FolderChange", "WEventData"},
    {"Hide", "WEventData"},
    {"InitializationDone", "WEventData"},
    {"Initialize", "WEventData"},
    {"InplaceActivate", "WEventData"},
    {"InplaceDeactivate", "WEventData"},
    {"MoveCursor", "WEventData"},
    {"NeedItemText", "WEventData"},
    {"NewFileType", "WEventData"},
    {"Null", "WEventData"},
    {"OK", "WEventData"},
    {"QueryNewPalette", "WEventData"},
    {"Select", "WEventData"},
    {"Show", "WEventData"},
    {"SysColorChange", "WEventData"},
    {"UIActivate", "WEventData"},
    {"UIDeactivate", "WEventData"},
    {"Unknown", "WEventData"},
    {"Update", "WEventData"},
    {"UserChanged", "WEventData"},
    {"ViewChange", "WEventData"},
    {"AnimationStart", "WAnimationEventData"},
    {"AnimationStop", "WAnimationEventData"},
    {"ApplyNowOrOK", "WPropertySheetEventData"},
    {"Back", "WPropertySheetEventData"},
    {"Finish", "WPropertySheetEventData"},
    {"Next", "WPropertySheetEventData"},
    {"PageSelect", "WPropertySheetEventData"},
    {"PageUnselect", "WPropertySheetEventData"},
    {"QueryCancel", "WPropertySheetEventData"},
    {"CharacterPress", "WCharacterPressEventData"},
    {"Collapse", "WTreeViewEventData"},
    {"Expand", "WTreeViewEventData"},
    {"RightClick", "WTreeViewEventData"},
    {"ColumnClick", "WListViewEventData"},
    {"Command", "WMessageEventData"},
    {"ControlColor", "WMessageEventData"},
    {"InitMenu", "WMessageEventData"},
    {"InitPopupMenu", "WMessageEventData"},
    {"MenuSelect", "WMessageEventData"},
    {"Notify", "WMessageEventData"},
    {"PrivateMessage", "WMessageEventData"},
    {"SystemCommand", "WMessageEventData"},
    {"CompareItem", "WCompareItemEventData"},
    {"ContextHelp", "WHelpEventData"},
    {"Help", "WHelpEventData"},
    {"ContextMenu", "WContextMenuEventData"},
    {"Create", "WCreateEventData"},
    {"DataAvailable", "WDataAvailableEventData"},
    {"DataClose", "WDataCloseEventData"},
    {"DataLookupItem", "WDataLookupItemEventData"},
    {"DataOpen", "WDataOpenEventData"},
    {"DataRequest", "WDataRequestEventData"},
    {"DeleteItem", "WDeleteItemEventData"},
    {"DeltaPosition", "WDeltaPositionEventData"},
    {"DeviceChange", "WDeviceChangeEventData"},
    {"DisplayChange", "WDisplayChangeEventData"},
    {"DockingChange", "WDockingChangeEventData"},
    {"DoubleClick", "WMouseEventData"},
    {"LeftButtonDouble", "WMouseEventData"},
    {"LeftButtonDown", "WMouseEventData"},
    {"LeftButtonUp", "WMouseEventData"},
    {"MiddleButtonDouble", "WMouseEventData"},
    {"MiddleButtonDown", "WMouseEventData"},
    {"MiddleButtonUp", "WMouseEventData"},
    {"MouseMove", "WMouseEventData"},
    {"RightButtonDouble", "WMouseEventData"},
    {"RightButtonDown", "WMouseEventData"},
    {"RightButtonUp", "WMouseEventData"},
    {"DragContinue", "WDragEventData"},
    {"DragDrop", "WDragEventData"},
    {"DragEnd", "WDragEventData"},
    {"DragEnter", "WDragEventData"},
    {"DragFeedback", "WDragEventData"},
    {"DragFill", "WDragEventData"},
    {"DragLeave", "WDragEventData"},
    {"DragOver", "WDragEventData"},
    {"DragScroll", "WDragEventData"},
    {"DragStart", "WDragEventData"},
    {"DrawItem", "WDrawItemEventData"},
    {"DropFile", "WDropFileEventData"},
    {"End", "WStartEventData"},
    {"Run", "WStartEventData"},
    {"Start", "WStartEventData"},
    {"EndLabelEdit", "WTreeViewDispEventData"},
    {"EndSession", "WEndSessionEventData"},
    {"EnterIdle", "WEnterIdleEventData"},
    {"EraseBackground", "WPaintEventData"},
    {"NonClientPaint", "WPaintEventData"},
    {"Paint", "WPaintEventData"},
    {"FindReplace", "WFindReplaceEventData"},
    {"GetBorder", "WBorderEventData"},
    {"GetCursor", "WGetCursorEventData"},
    {"GotFocus", "WFocusEventData"},
    {"LostFocus", "WFocusEventData"},
    {"HitTest", "WHitTestEventData"},
    {"InputLangChange", "WLangChangeEventData"},
    {"InputLangChangeRequest", "WLangChangeRequestEventData"},
    {"KeyDown", "WKeyPressEventData"},
    {"KeyUp", "WKeyPressEventData"},
    {"SystemKeyDown", "WKeyPressEventData"},
    {"Maximize", "WResizeEventData"},
    {"Minimize", "WResizeEventData"},
    {"PositionChanged", "WResizeEventData"},
    {"Resize", "WResizeEventData"},
    {"SizeChanging", "WResizeEventData"},
    {"MeasureItem", "WMeasureItemEventData"},
    {"MediaNotifyError", "WMediaNotifyEventData"},
    {"MediaNotifyMedia", "WMediaNotifyEventData"},
    {"MediaNotifyMode", "WMediaNotifyEventData"},
    {"MediaNotifyPos", "WMediaNotifyEventData"},
    {"MediaNotifySize", "WMediaNotifyEventData"},
    {"MessageHook", "WMessageHookEventData"},
    {"Move", "WMoveEventData"},
    {"PositionChanging", "WMoveEventData"},
    {"NeedToolTipText", "WToolTipTextEventData"},
    {"NewObject", "WNewObjectEventData"},
    {"PaletteChanged", "WPaletteChangedEventData"},
    {"PosRectChange", "WPosRectChangeEventData"},
    {"PowerBroadcast", "WPowerBroadcastEventData"},
    {"Print", "WPrintEventData"},
    {"PrintClient", "WPrintEventData"},
    {"ProcessAttach", "WProcessAttachEventData"},
    {"ProcessDetach", "WProcessDetachEventData"},
    {"PropertyChanged", "WPropertyEventData"},
    {"PropertyRequestEdit", "WPropertyEventData"},
    {"QueryEndSession", "WQueryEndSessionEventData"},
    {"QuerySibling", "WPSDialogEventData"},
    {"RequestBorderSpace", "WBorderWidthsEventData"},
    {"SetBorderSpace", "WBorderWidthsEventData"},
    {"Scroll", "WScrollBarEventData"},
    {"SetStatusText", "WSetStatusTextEventData"},
    {"SettingChange", "WSettingChangeEventData"},
    {"SharingViolation", "WSharingViolationEventData"},
    {"SimpleFramePostMessageFilter", "WSimpleFrameSiteEventData"},
    {"SimpleFramePreMessageFilter", "WSimpleFrameSiteEventData"},
    {"SysDeadChar", "WSysDeadCharEventData"},
    {"ThreadAttach", "WThreadAttachEventData"},
    {"ThreadDetach", "WThreadDetachEventData"},
    {"Timer", "WTimerEventData"},
    {"ToolbarDragEnd", "WToolbarDragEndEventData"},
    {"UpdateExtents", "WExtentsEventData"},
    {"User", "WUserEventData"},
    {"ValidateData", "WValidateDataEventData"},
    {nullptr, nullptr},
};

namespace {

// A code block's name as bytes; a code block without a name has the empty name.
std::string_view NameOf(const SaveCode& code) {
  const WString* name = code.GetName();
  if (name == nullptr)
    return {};
  return {name->CStr(), static_cast<std::size_t>(name->ByteCount())};
}

std::string_view BytesOf(const WString& text) {
  return {text.CStr(), static_cast<std::size_t>(text.ByteCount())};
}

}  // namespace

HandlerIndex::HandlerIndex(const SaveBlock& root) : root_(root) {
  const int count = root.CodeCount() > 0 ? root.CodeCount() : 0;
  std::size_t size = 16;
  while (size < 2 * static_cast<std::size_t>(count))
    size *= 2;
  slots_.resize(size);
  next_.assign(static_cast<std::size_t>(count), -1);
  for (int i = 0; i < count; ++i)
    Insert(SlotOf(HashOf(NameOf(*root.CodeAt(i)))), i);
}

std::uint64_t HandlerIndex::HashOf(std::string_view name) {
  return std::hash<std::string_view>()(name);
}

HandlerIndex::Slot& HandlerIndex::SlotOf(std::uint64_t hash) {
  if (2 * (claimed_ + 1) > slots_.size())
    Grow();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (!slot.claimed) {
      slot.claimed = true;
      slot.hash = hash;
      ++claimed_;
      return slot;
    }
    if (slot.hash == hash)
      return slot;
  }
}

std::size_t HandlerIndex::FindSlot(std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (!slot.claimed || slot.hash == hash)
      return slot.claimed ? i : slots_.size();
  }
}

void HandlerIndex::Insert(Slot& slot, int position) {
  const auto at = static_cast<std::size_t>(position);
  if (slot.first < 0 || position > slot.last) {
    next_[at] = -1;
    if (slot.first < 0)
      slot.first = position;
    else
      next_[static_cast<std::size_t>(slot.last)] = position;
    slot.last = position;
    return;
  }
  if (position < slot.first) {
    next_[at] = slot.first;
    slot.first = position;
    return;
  }
  int before = slot.first;
  while (next_[static_cast<std::size_t>(before)] < position)
    before = next_[static_cast<std::size_t>(before)];
  next_[at] = next_[static_cast<std::size_t>(before)];
  next_[static_cast<std::size_t>(before)] = position;
}

void HandlerIndex::Remove(Slot& slot, int position) {
  int before = -1;
  int p = slot.first;
  while (p >= 0 && p != position) {
    before = p;
    p = next_[static_cast<std::size_t>(p)];
  }
  if (p < 0)
    return;
  const int after = next_[static_cast<std::size_t>(p)];
  if (before < 0)
    slot.first = after;
  else
    next_[static_cast<std::size_t>(before)] = after;
  if (slot.last == position)
    slot.last = before;
  next_[static_cast<std::size_t>(p)] = -1;
}

void HandlerIndex::Grow() {
  std::vector<Slot> old(slots_.size() * 2);
  old.swap(slots_);
  claimed_ = 0;
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (!slot.claimed || slot.first < 0)
      continue;
    std::size_t i = slot.hash & mask;
    while (slots_[i].claimed)
      i = (i + 1) & mask;
    slots_[i] = slot;
    ++claimed_;
  }
}

SaveCode* HandlerIndex::Find(const WString& name) const {
  const std::string_view searched = BytesOf(name);
  const std::size_t slot = FindSlot(HashOf(searched));
  if (slot == slots_.size())
    return nullptr;
  for (int p = slots_[slot].first; p >= 0; p = next_[static_cast<std::size_t>(p)]) {
    SaveCode* code = root_.CodeAt(p);
    if (NameOf(*code) == searched)
      return code;
  }
  return nullptr;
}

bool HandlerIndex::Rename(SaveCode& code, const WString& searched, const WString& replacement) {
  WString* name = code.GetName();
  if (name == nullptr)
    return false;
  const std::uint64_t oldHash = HashOf(BytesOf(*name));
  if (!ReplaceFirst(*name, searched, replacement))
    return false;
  // The block's position is found in the chain of its old name.
  const std::size_t old = FindSlot(oldHash);
  int position = old != slots_.size() ? slots_[old].first : -1;
  while (position >= 0 && root_.CodeAt(position) != &code)
    position = next_[static_cast<std::size_t>(position)];
  if (position < 0)
    return true;  // not a code block of the root: nothing is filed for it
  Remove(slots_[old], position);
  Insert(SlotOf(HashOf(BytesOf(*name))), position);
  return true;
}

const char* EventDataClassOf(const WString& eventName) {
  // Every event of a form asks: the table is looked up through an index of its names, made once.
  static const std::unordered_map<std::string_view, const char*> index = [] {
    std::unordered_map<std::string_view, const char*> names;
    names.reserve(kEventDataClassCount);
    for (const EventDataClass* row = EventDataClasses; row->eventName != nullptr; ++row)
      names.emplace(row->eventName, row->className);
    return names;
  }();
  const auto found = index.find(
      std::string_view(eventName.CStr(), static_cast<std::size_t>(eventName.ByteCount())));
  return found != index.end() ? found->second : nullptr;
}

namespace {

bool HasTextValue(const SaveItem& item) {
  return item.GetType() == SaveItemType::Ident || item.GetType() == SaveItemType::QuotedString;
}

// The text value of an item; a value that is not text counts as the empty text.
WString TextValueOf(const SaveItem& item) {
  WString text("");
  item.CopyString(text);
  return text;
}

// Replaces searched in the first line of code that holds it; true when a line was changed.
bool ReplaceInFirstLine(SaveCode& code, const WString& searched, const WString& replacement) {
  WStringList* lines = code.GetLines();
  if (lines == nullptr)
    return false;
  for (int i = 0; i < lines->Count(); ++i) {
    if (ReplaceFirst(lines->At(i), searched, replacement))
      return true;
  }
  return false;
}

// Prints prefix, the event name as plain text, then suffix, as one line.
void PrintEventNote(const char* prefix, const WString& eventName, const char* suffix) {
  WString line(prefix);
  line.Append(eventName);
  line.Append(suffix);
  PrintLine(line);
}

}  // namespace

void ConvertEventDataClass(SaveBlock& root, SaveItem& event) {
  HandlerIndex handlers(root);
  ConvertEventDataClass(handlers, event);
}

void ConvertInitializeEvent(SaveBlock& root, SaveItem& event) {
  HandlerIndex handlers(root);
  ConvertInitializeEvent(handlers, event);
}

void ConvertEventDataClass(HandlerIndex& handlers, SaveItem& event) {
  const WString eventName = TextValueOf(event);
  const char* className = EventDataClassOf(eventName);
  if (className == nullptr) {
    PrintEventNote("Err: unrecognized event ", eventName, "");
    return;
  }

  // The handler is named by the first "FunctionName" child.
  WString handlerName("");
  if (const SaveBlock* block = event.AsBlock()) {
    for (int i = 0; i < block->ItemCount(); ++i) {
      const SaveItem* child = block->ItemAt(i);
      if (child->GetTag() == "FunctionName") {
        handlerName = TextValueOf(*child);
        break;
      }
    }
  }

  SaveCode* code = handlers.Find(handlerName);
  if (code == nullptr) {
    PrintEventNote("Err: code for event ", eventName, " not found");
    return;
  }
  if (!ReplaceInFirstLine(*code, "WEventData", className)) {
    PrintEventNote("Note: code not modified for ", eventName, " event");
  }
}

void ConvertInitializeEvent(HandlerIndex& handlers, SaveItem& event) {
  const WString eventName = TextValueOf(event);
  if (eventName != "Initialize")
    return;

  event.SetString(std::make_unique<WString>("Create"));

  // Every "FunctionName" child is renamed; the handler is the one the last of them named
  // before its change.
  WString handlerName("");
  if (const SaveBlock* block = event.AsBlock()) {
    for (int i = 0; i < block->ItemCount(); ++i) {
      SaveItem* child = block->ItemAt(i);
      if (child->GetTag() != "FunctionName")
        continue;
      handlerName = TextValueOf(*child);
      WString* text = child->GetString();
      if (HasTextValue(*child) && text != nullptr)
        ReplaceFirst(*text, "Initialize", "Create");
    }
  }

  SaveCode* code = handlers.Find(handlerName);
  if (code == nullptr) {
    PrintEventNote("Err: code for event ", eventName, " not found");
    return;
  }
  handlers.Rename(*code, "Initialize", "Create");

  const bool definitionChanged = ReplaceInFirstLine(*code, "_Initialize(", "_Create(");
  // The handler now serves a "Create" event: it takes that event's data class, as a later run
  // would give it, so that a converted file is already in its final form.
  ReplaceInFirstLine(*code, "WEventData", EventDataClassOf(WString("Create")));
  if (definitionChanged) {
    PrintLine("Note: Initialize event converted to Create");
  } else {
    PrintEventNote("Note: code not modified for ", eventName, " event");
  }
}
