#include "migrate/EventHandlers.h"

#include <array>
#include <cstring>
#include <memory>
#include <string_view>

#include "foundation/Messages.h"
#include "migrate/PassNotes.h"
#include "migrate/TagIs.h"

namespace {

// The empty text, with a place of its own: a view without one would hand a null pointer to
// the byte functions.
constexpr std::string_view kNoText = "";

// A code block's name as bytes; a code block without a name has the empty name.
std::string_view NameOf(const SaveCode& code) {
  const WString* name = code.GetName();
  if (name == nullptr)
    return kNoText;
  return {name->CStr(), static_cast<std::size_t>(name->ByteCount())};
}

std::string_view BytesOf(const WString& text) {
  return {text.CStr(), static_cast<std::size_t>(text.ByteCount())};
}

// The general search, by characters: for the multi-byte mode, and for a text with a zero byte
// in it, where the character search and the appends stop at that byte.
bool ReplaceFirstByCharacters(WString& text, const WString& searched, const WString& replacement) {
  const int at = text.Find(searched, 0, false);
  if (at < 0)
    return false;
  WString changed = text.Head(at);
  changed.Append(replacement);
  changed.Append(text.Slice(at + searched.CharCount(), text.CharCount()));
  text = changed;
  return true;
}

bool HasZeroByte(std::string_view bytes) {
  return std::memchr(bytes.data(), '\0', bytes.size()) != nullptr;
}

// Replaces the occurrence of searched that starts at byte at of text.
[[gnu::noinline]] void ReplaceAt(WString& text, std::size_t at, std::string_view searched,
                                 std::string_view replacement) {
  const std::string_view bytes(text.CStr(), static_cast<std::size_t>(text.ByteCount()));
  if (WString::MultiByteMode() || HasZeroByte(bytes) || HasZeroByte(replacement)) {
    ReplaceFirstByCharacters(text, WString(searched.data(), static_cast<int>(searched.size())),
                             WString(replacement.data(), static_cast<int>(replacement.size())));
    return;
  }
  // Where characters are bytes the first occurrence is the byte search's; the changed text is
  // made at once in its final size.
  const std::size_t size = bytes.size() - searched.size() + replacement.size();
  char stack[256];
  std::unique_ptr<char[]> heap;
  char* out = stack;
  if (size > sizeof stack) {
    heap = std::make_unique<char[]>(size);
    out = heap.get();
  }
  std::memcpy(out, bytes.data(), at);
  std::memcpy(out + at, replacement.data(), replacement.size());
  std::memcpy(out + at + replacement.size(), bytes.data() + at + searched.size(),
              bytes.size() - at - searched.size());
  text = WString::FromBytes(out, static_cast<int>(size));
}

}  // namespace

bool ReplaceFirstBytes(WString& text, std::string_view searched, std::string_view replacement) {
  if (searched.empty())
    return false;
  // No occurrence in all the bytes is none in the characters either: most texts end here.
  const std::size_t at =
      std::string_view(text.CStr(), static_cast<std::size_t>(text.ByteCount())).find(searched);
  if (at == std::string_view::npos)
    return false;
  ReplaceAt(text, at, searched, replacement);
  return true;
}

bool ReplaceFirst(WString& text, const WString& searched, const WString& replacement) {
  return ReplaceFirstBytes(text, BytesOf(searched), BytesOf(replacement));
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

HandlerIndex::HandlerIndex(const SaveBlock& root) : root_(root) {
  const int count = root.CodeCount() > 0 ? root.CodeCount() : 0;
  const auto n = static_cast<std::size_t>(count);
  names_.resize(n);
  std::vector<std::uint64_t> hashes(n);
  // Each code block, its name and the name's text lie apart in memory, one read after the
  // other: they are fetched in three steps ahead of the block whose name is hashed.
  for (std::size_t i = 0; i < n; ++i) {
    if (i + 12 < n)
      __builtin_prefetch(root.CodeAt(static_cast<int>(i + 12)));
    if (i + 8 < n)
      __builtin_prefetch(root.CodeAt(static_cast<int>(i + 8))->GetName());
    if (i + 4 < n) {
      if (const WString* name = root.CodeAt(static_cast<int>(i + 4))->GetName())
        __builtin_prefetch(name->CStr());
    }
    names_[i] = NameOf(*root.CodeAt(static_cast<int>(i)));
    hashes[i] = HashOf(names_[i]);
  }
  std::size_t size = 16;
  while (size < 2 * n)
    size *= 2;
  Rebuild(size, hashes);
}

void HandlerIndex::Rebuild(std::size_t size, const std::vector<std::uint64_t>& hashes) {
  slots_.assign(size, Slot{});
  lasts_.assign(size, -1);
  next_.assign(names_.size(), -1);
  claimed_ = 0;
  const std::size_t mask = size - 1;
  for (std::size_t p = 0; p < names_.size(); ++p) {
    if (p + 8 < names_.size())
      __builtin_prefetch(&slots_[hashes[p + 8] & mask]);
    // In root order, each block goes to the end of its chain.
    const std::size_t slot = SlotOf(hashes[p]);
    const int position = static_cast<int>(p);
    if (slots_[slot].first < 0)
      slots_[slot].first = position;
    else
      next_[static_cast<std::size_t>(lasts_[slot])] = position;
    lasts_[slot] = position;
  }
}

std::uint64_t HandlerIndex::HashOf(std::string_view name) {
  // Eight bytes at a time, each word mixed in by a multiplication: names are tens of bytes,
  // and every event and every code block hashes one.
  constexpr std::uint64_t kFactor = 0x9E3779B97F4A7C15ull;
  std::uint64_t hash = name.size() * kFactor;
  const char* p = name.data();
  std::size_t left = name.size();
  for (; left >= 8; p += 8, left -= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    hash = (hash ^ word) * kFactor;
    hash ^= hash >> 29;
  }
  if (left > 0) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, left);
    hash = (hash ^ word) * kFactor;
    hash ^= hash >> 29;
  }
  return hash ^ (hash >> 32);
}

std::size_t HandlerIndex::SlotOf(std::uint64_t hash) {
  const std::size_t mask = slots_.size() - 1;
  const auto check = static_cast<std::uint32_t>(hash >> 32);
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.first == kUnclaimed) {
      slot.first = -1;
      slot.check = check;
      ++claimed_;
      return i;
    }
    if (slot.check == check)
      return i;
  }
}

std::size_t HandlerIndex::FindSlot(std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  const auto check = static_cast<std::uint32_t>(hash >> 32);
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.first == kUnclaimed)
      return slots_.size();
    if (slot.check == check)
      return i;
  }
}

void HandlerIndex::Insert(int position) {
  if (2 * (claimed_ + 1) > slots_.size()) {
    // Files every block again, this one under its new name among them.
    std::vector<std::uint64_t> hashes(names_.size());
    for (std::size_t p = 0; p < names_.size(); ++p)
      hashes[p] = HashOf(names_[p]);
    Rebuild(slots_.size() * 2, hashes);
    return;
  }
  const std::size_t slot = SlotOf(HashOf(names_[static_cast<std::size_t>(position)]));
  Slot& chain = slots_[slot];
  const auto at = static_cast<std::size_t>(position);
  if (chain.first < 0 || position > lasts_[slot]) {
    next_[at] = -1;
    if (chain.first < 0)
      chain.first = position;
    else
      next_[static_cast<std::size_t>(lasts_[slot])] = position;
    lasts_[slot] = position;
    return;
  }
  if (position < chain.first) {
    next_[at] = chain.first;
    chain.first = position;
    return;
  }
  int before = chain.first;
  while (next_[static_cast<std::size_t>(before)] < position)
    before = next_[static_cast<std::size_t>(before)];
  next_[at] = next_[static_cast<std::size_t>(before)];
  next_[static_cast<std::size_t>(before)] = position;
}

void HandlerIndex::Remove(std::size_t slot, int position) {
  Slot& chain = slots_[slot];
  int before = -1;
  int p = chain.first;
  while (p >= 0 && p != position) {
    before = p;
    p = next_[static_cast<std::size_t>(p)];
  }
  if (p < 0)
    return;
  const int after = next_[static_cast<std::size_t>(p)];
  if (before < 0)
    chain.first = after;
  else
    next_[static_cast<std::size_t>(before)] = after;
  if (lasts_[slot] == position)
    lasts_[slot] = before;
  next_[static_cast<std::size_t>(p)] = -1;
}

SaveCode* HandlerIndex::Find(const WString& name) const {
  return Find(BytesOf(name));
}

SaveCode* HandlerIndex::Find(std::string_view searched) const {
  const std::size_t slot = FindSlot(HashOf(searched));
  if (slot == slots_.size())
    return nullptr;
  for (int p = slots_[slot].first; p >= 0; p = next_[static_cast<std::size_t>(p)]) {
    if (names_[static_cast<std::size_t>(p)] == searched)
      return root_.CodeAt(p);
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
  Remove(old, position);
  names_[static_cast<std::size_t>(position)] = BytesOf(*name);
  Insert(position);
  return true;
}

namespace {

// The event table by name: an open-addressed table of row numbers, keyed by a name's length
// and three of its bytes, so that a lookup reads a few bytes instead of hashing the whole name.
class EventNameIndex {
 public:
  EventNameIndex() {
    slots_.fill(-1);
    for (int row = 0; EventDataClasses[row].eventName != nullptr; ++row) {
      names_[static_cast<std::size_t>(row)] = EventDataClasses[row].eventName;
      std::size_t slot = SlotOf(names_[static_cast<std::size_t>(row)]);
      while (slots_[slot] >= 0)
        slot = (slot + 1) & kMask;
      slots_[slot] = static_cast<std::int16_t>(row);
    }
  }

  const char* Find(std::string_view name) const {
    if (name.empty())
      return nullptr;
    for (std::size_t slot = SlotOf(name);; slot = (slot + 1) & kMask) {
      const int row = slots_[slot];
      if (row < 0)
        return nullptr;
      if (name == names_[static_cast<std::size_t>(row)])
        return EventDataClasses[row].className;
    }
  }

 private:
  static constexpr std::size_t kSlotCount = 512;  // more than three times the rows
  static constexpr std::size_t kMask = kSlotCount - 1;

  static std::size_t SlotOf(std::string_view name) {
    const auto byte = [&](std::size_t at) {
      return static_cast<std::uint32_t>(static_cast<unsigned char>(name[at]));
    };
    const std::uint32_t key = (static_cast<std::uint32_t>(name.size()) << 24) ^ (byte(0) << 16) ^
                              (byte(name.size() / 2) << 8) ^ byte(name.size() - 1);
    return ((key * 2654435761u) >> 16) & kMask;
  }

  std::array<std::int16_t, kSlotCount> slots_;
  std::array<std::string_view, kEventDataClassCount> names_;  // by row, measured once
};

const EventNameIndex kEventNames;

const char* EventDataClassNamed(std::string_view eventName) {
  return kEventNames.Find(eventName);
}

// The text value of an item as bytes, without a copy; a value that is not text counts as the
// empty text.
std::string_view TextValueOf(const SaveItem& item) {
  if (item.GetType() != SaveItemType::Ident && item.GetType() != SaveItemType::QuotedString)
    return kNoText;
  const WString* text = item.GetString();
  return text != nullptr ? BytesOf(*text) : kNoText;
}

// The name the first "FunctionName" child of an Event block gives; empty when it has none.
std::string_view FirstHandlerNameOf(const SaveItem& event) {
  if (const SaveBlock* block = event.AsBlock()) {
    for (int i = 0; i < block->ItemCount(); ++i) {
      const SaveItem* child = block->ItemAt(i);
      if (TagIs(child->GetTag(), "FunctionName"))
        return TextValueOf(*child);
    }
  }
  return kNoText;
}

// Replaces searched in the first line of code that holds it; true when a line was changed.
bool ReplaceInFirstLine(SaveCode& code, std::string_view searched, std::string_view replacement) {
  WStringList* lines = code.GetLines();
  if (lines == nullptr)
    return false;
  for (int i = 0; i < lines->Count(); ++i) {
    // A line is read in place and made a string to change only when it holds the text.
    if (lines->View(i).find(searched) != std::string_view::npos &&
        ReplaceFirstBytes(lines->At(i), searched, replacement))
      return true;
  }
  return false;
}

void ConvertEventDataClassNamed(HandlerIndex& handlers, const SaveItem& event,
                                std::string_view eventName) {
  const char* className = EventDataClassNamed(eventName);
  if (className == nullptr) {
    PrintNoteLine("Err: unrecognized event ", eventName, "");
    return;
  }
  SaveCode* code = handlers.Find(FirstHandlerNameOf(event));
  if (code == nullptr) {
    PrintNoteLine("Err: code for event ", eventName, " not found");
    return;
  }
  if (!ReplaceInFirstLine(*code, "WEventData", className))
    PrintNoteLine("Note: code not modified for ", eventName, " event");
}

void ConvertInitializeEventNamed(HandlerIndex& handlers, SaveItem& event,
                                 std::string_view eventName) {
  constexpr std::string_view kInitialize = "Initialize";
  if (eventName != kInitialize)
    return;

  // The event's old value is released here: only the literal name is used below.
  event.SetString(std::make_unique<WString>("Create"));

  // Every "FunctionName" child is renamed; the handler is the one the last of them named
  // before its change (a copy that shares the old text, which the rename replaces).
  WString handlerName("");
  if (const SaveBlock* block = event.AsBlock()) {
    for (int i = 0; i < block->ItemCount(); ++i) {
      SaveItem* child = block->ItemAt(i);
      if (!TagIs(child->GetTag(), "FunctionName"))
        continue;
      handlerName = WString("");
      child->CopyString(handlerName);
      WString* text = child->GetString();
      if (text != nullptr && (child->GetType() == SaveItemType::Ident ||
                              child->GetType() == SaveItemType::QuotedString))
        ReplaceFirstBytes(*text, kInitialize, "Create");
    }
  }

  SaveCode* code = handlers.Find(BytesOf(handlerName));
  if (code == nullptr) {
    PrintNoteLine("Err: code for event ", kInitialize, " not found");
    return;
  }
  handlers.Rename(*code, "Initialize", "Create");

  const bool definitionChanged = ReplaceInFirstLine(*code, "_Initialize(", "_Create(");
  // The handler now serves a "Create" event: it takes that event's data class, as a later run
  // would give it, so that a converted file is already in its final form.
  ReplaceInFirstLine(*code, "WEventData", EventDataClassNamed("Create"));
  if (definitionChanged) {
    PrintLine("Note: Initialize event converted to Create");
  } else {
    PrintNoteLine("Note: code not modified for ", kInitialize, " event");
  }
}

}  // namespace

const char* EventDataClassOf(const WString& eventName) {
  return EventDataClassNamed(BytesOf(eventName));
}

void ConvertEventDataClass(SaveBlock& root, SaveItem& event) {
  HandlerIndex handlers(root);
  ConvertEventDataClass(handlers, event);
}

void ConvertInitializeEvent(SaveBlock& root, SaveItem& event) {
  HandlerIndex handlers(root);
  ConvertInitializeEvent(handlers, event);
}

void ConvertEventDataClass(HandlerIndex& handlers, SaveItem& event) {
  ConvertEventDataClassNamed(handlers, event, TextValueOf(event));
}

void ConvertInitializeEvent(HandlerIndex& handlers, SaveItem& event) {
  ConvertInitializeEventNamed(handlers, event, TextValueOf(event));
}

void ConvertEventPasses(HandlerIndex& handlers, SaveItem& event) {
  // The first pass changes neither the event's value nor its children, so both read one name.
  const std::string_view eventName = TextValueOf(event);
  ConvertEventDataClassNamed(handlers, event, eventName);
  ConvertInitializeEventNamed(handlers, event, eventName);
}
