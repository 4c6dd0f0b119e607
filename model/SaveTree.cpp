/*
 * Keeps one value at a time in each item, and lets blocks own and give up their children. Each
 * value setter goes through ResetTo, which frees the old payload before the new one is put in;
 * kind_, not the type, tells which union member is alive. Getters hand out pointers into that
 * payload, good only until the next value setter. A block's lists can be changed entry by entry or
 * taken and replaced whole.
 */
#include "model/SaveTree.h"

#include <iterator>
#include <new>

#include "foundation/SmallBlocks.h"

// ---- SaveItem ----

SaveItem::SaveItem(const char* tag) : tag_(tag != nullptr ? tag : "") {}

SaveItem::SaveItem(const WString& tag) : tag_(tag) {
  if (tag_.IsNull())
    tag_ = "";
}

SaveItem::SaveItem(WString&& tag) : tag_(std::move(tag)) {
  if (tag_.IsNull())
    tag_ = "";
}

SaveItem::~SaveItem() {
  ReleasePayload();
}

void* SaveItem::operator new(std::size_t bytes) {
  return NewSmallBlockObject(bytes);
}

// The destructor is virtual, so bytes is the size of the object's real class: a SaveBlock deleted
// through a SaveItem pointer gives back the size that was asked for it.
void SaveItem::operator delete(void* item, std::size_t bytes) {
  FreeSmallBlock(item, bytes);
}

void SaveItem::ReleasePayload() {
  switch (kind_) {
    case PayloadKind::None:
    case PayloadKind::Pair:
      break;
    case PayloadKind::Text:
      payload_.text.~WString();
      break;
    case PayloadKind::Rect:
      FreeSmallBlock(payload_.rect, sizeof(SaveRect));
      break;
    case PayloadKind::Lines:
      delete payload_.lines;
      break;
  }
  kind_ = PayloadKind::None;
}

void SaveItem::ResetTo(SaveItemType type) {
  ReleasePayload();
  SetType(type);
  number_ = 0;
}

// Types other than Bool and Int answer whether a payload is present: an item holding an empty
// string gives true, one set from a null string gives false.
bool SaveItem::GetBool() const {
  const SaveItemType type = GetType();
  if (type == SaveItemType::Bool || type == SaveItemType::Int)
    return number_ != 0;
  return kind_ != PayloadKind::None;
}

void SaveItem::SetBool(bool flag) {
  ResetTo(SaveItemType::Bool);
  number_ = flag ? 1 : 0;
}

void SaveItem::SetInt(std::int32_t n) {
  ResetTo(SaveItemType::Int);
  number_ = n;
}

WString* SaveItem::GetString() const {
  return kind_ == PayloadKind::Text ? const_cast<WString*>(&payload_.text) : nullptr;
}

void SaveItem::SetString(std::unique_ptr<WString> text) {
  if (text != nullptr) {
    SetString(std::move(*text));
    return;
  }
  ResetTo(SaveItemType::QuotedString);
}

// The text comes by value, so a caller may pass this item's own string: the copy exists before
// ResetTo destroys the original.
void SaveItem::SetString(WString text) {
  ResetTo(SaveItemType::QuotedString);
  ::new (&payload_.text) WString(std::move(text));
  kind_ = PayloadKind::Text;
}

// The type decides here, not the payload: an Ident or QuotedString item without a text yields the
// empty text and true.
bool SaveItem::CopyString(WString& out) const {
  const SaveItemType type = GetType();
  if (type != SaveItemType::Ident && type != SaveItemType::QuotedString)
    return false;
  WString* text = GetString();
  out = text != nullptr ? *text : WString("");
  return true;
}

SaveRect* SaveItem::GetRect() const {
  return kind_ == PayloadKind::Rect ? payload_.rect : nullptr;
}

void SaveItem::SetRect(std::unique_ptr<SaveRect> rect) {
  if (rect != nullptr) {
    SetRect(*rect);
    return;
  }
  ResetTo(SaveItemType::Rect);
}

void SaveItem::SetRect(const SaveRect& rect) {
  const SaveRect value = rect;  // rect may be this item's own
  // The room is taken before the old payload is released, so an allocation that throws leaves the
  // item unchanged.
  void* room = NewSmallBlockObject(sizeof(SaveRect));
  ResetTo(SaveItemType::Rect);
  payload_.rect = ::new (room) SaveRect(value);
  kind_ = PayloadKind::Rect;
}

SavePair* SaveItem::GetPair() const {
  return kind_ == PayloadKind::Pair ? const_cast<SavePair*>(&payload_.pair) : nullptr;
}

void SaveItem::SetPair(std::unique_ptr<SavePair> pair) {
  if (pair != nullptr) {
    SetPair(*pair);
    return;
  }
  ResetTo(SaveItemType::Pair);
}

void SaveItem::SetPair(const SavePair& pair) {
  const SavePair value = pair;  // pair may be this item's own
  ResetTo(SaveItemType::Pair);
  ::new (&payload_.pair) SavePair(value);
  kind_ = PayloadKind::Pair;
}

WStringList* SaveItem::GetLines() const {
  return kind_ == PayloadKind::Lines ? payload_.lines : nullptr;
}

// The list passed must not be the one this item already holds, since ResetTo deletes that one
// first.
void SaveItem::SetLines(std::unique_ptr<WStringList> lines) {
  ResetTo(SaveItemType::Lines);
  if (lines != nullptr) {
    payload_.lines = lines.release();
    kind_ = PayloadKind::Lines;
  }
}

// ---- SaveCode ----

SaveCode::~SaveCode() = default;

void* SaveCode::operator new(std::size_t bytes) {
  return NewSmallBlockObject(bytes);
}

void SaveCode::operator delete(void* code, std::size_t bytes) {
  FreeSmallBlock(code, bytes);
}

void SaveCode::CopyName(WString& out) const {
  if (name_ != nullptr)
    out = *name_;
}

// ---- SaveBlock ----

SaveBlock::SaveBlock(const char* tag) : SaveItem(tag) {}

SaveBlock::SaveBlock(const WString& tag) : SaveItem(tag) {}

SaveBlock::SaveBlock(WString&& tag) : SaveItem(std::move(tag)) {}

SaveBlock::~SaveBlock() {
  // Items first (sub-blocks delete their own subtrees), then the code blocks, then the item
  // part. Deep trees are deleted iteratively so that no nesting depth can exhaust the stack.
  SaveItemList pending = std::move(items_);
  while (!pending.empty()) {
    std::unique_ptr<SaveItem> item = std::move(pending.back());
    pending.pop_back();
    // The children move to pending before this block dies at the end of the turn, so its own
    // destructor finds no items and does not recurse. Clearing drops the null pointers left by the
    // moves, which that destructor would otherwise dereference.
    if (SaveBlock* block = item->AsBlock()) {
      for (auto& child : block->items_)
        pending.push_back(std::move(child));
      block->items_.clear();
    }
  }
  codes_.reset();
}

std::unique_ptr<SaveItem> SaveBlock::RemoveItemAt(int index) {
  auto removed = std::move(items_[static_cast<std::size_t>(index)]);
  items_.erase(items_.begin() + index);
  return removed;
}

void SaveBlock::ReplaceItems(SaveItemList items) {
  // A list with spare room is rebuilt from a range of known length: three items in room for eight
  // move into a list made for three.
  if (items.capacity() == items.size()) {
    items_ = std::move(items);
    return;
  }
  items_ =
      SaveItemList(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
}

void SaveBlock::AppendCode(std::unique_ptr<SaveCode> code) {
  if (codes_ == nullptr)
    codes_ = std::make_unique<SaveCodeList>();
  codes_->push_back(std::move(code));
}

std::unique_ptr<SaveCode> SaveBlock::RemoveCodeAt(int index) {
  auto removed = std::move((*codes_)[static_cast<std::size_t>(index)]);
  codes_->erase(codes_->begin() + index);
  return removed;
}

SaveCodeList SaveBlock::TakeCodes() {
  if (codes_ == nullptr)
    return SaveCodeList{};
  // The list object stays, now empty, and a later AppendCode or ReplaceCodes uses it again.
  return std::exchange(*codes_, SaveCodeList{});
}

void SaveBlock::ReplaceCodes(SaveCodeList codes) {
  if (codes_ == nullptr) {
    if (codes.empty())
      return;
    codes_ = std::make_unique<SaveCodeList>();
  }
  *codes_ = std::move(codes);
}
