#include "model/SaveTree.h"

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

SaveItem::~SaveItem() = default;

void* SaveItem::operator new(std::size_t bytes) {
  return NewSmallBlockObject(bytes);
}

void SaveItem::operator delete(void* item, std::size_t bytes) {
  FreeSmallBlock(item, bytes);
}

bool SaveItem::GetBool() const {
  if (type_ == SaveItemType::Bool || type_ == SaveItemType::Int)
    return number_ != 0;
  return !std::holds_alternative<std::monostate>(payload_);
}

void SaveItem::SetBool(bool flag) {
  payload_ = std::monostate{};
  type_ = SaveItemType::Bool;
  number_ = flag ? 1 : 0;
}

void SaveItem::SetInt(std::int32_t n) {
  payload_ = std::monostate{};
  type_ = SaveItemType::Int;
  number_ = n;
}

WString* SaveItem::GetString() const {
  return PayloadAs<WString>();
}

void SaveItem::SetString(std::unique_ptr<WString> text) {
  if (text != nullptr) {
    SetString(std::move(*text));
    return;
  }
  payload_ = std::monostate{};
  type_ = SaveItemType::QuotedString;
  number_ = 0;
}

void SaveItem::SetString(WString text) {
  payload_ = std::move(text);
  type_ = SaveItemType::QuotedString;
  number_ = 0;
}

bool SaveItem::CopyString(WString& out) const {
  if (type_ != SaveItemType::Ident && type_ != SaveItemType::QuotedString)
    return false;
  WString* text = GetString();
  out = text != nullptr ? *text : WString("");
  return true;
}

SaveRect* SaveItem::GetRect() const {
  return PayloadAs<SaveRect>();
}

void SaveItem::SetRect(std::unique_ptr<SaveRect> rect) {
  if (rect != nullptr) {
    SetRect(*rect);
    return;
  }
  payload_ = std::monostate{};
  type_ = SaveItemType::Rect;
  number_ = 0;
}

void SaveItem::SetRect(const SaveRect& rect) {
  payload_ = rect;
  type_ = SaveItemType::Rect;
  number_ = 0;
}

SavePair* SaveItem::GetPair() const {
  return PayloadAs<SavePair>();
}

void SaveItem::SetPair(std::unique_ptr<SavePair> pair) {
  if (pair != nullptr) {
    SetPair(*pair);
    return;
  }
  payload_ = std::monostate{};
  type_ = SaveItemType::Pair;
  number_ = 0;
}

void SaveItem::SetPair(const SavePair& pair) {
  payload_ = pair;
  type_ = SaveItemType::Pair;
  number_ = 0;
}

WStringList* SaveItem::GetLines() const {
  auto* lines = PayloadAs<std::unique_ptr<WStringList>>();
  return lines != nullptr ? lines->get() : nullptr;
}

void SaveItem::SetLines(std::unique_ptr<WStringList> lines) {
  payload_ = std::move(lines);
  type_ = SaveItemType::Lines;
  number_ = 0;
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
    if (SaveBlock* block = item->AsBlock()) {
      for (auto& child : block->items_)
        pending.push_back(std::move(child));
      block->items_.clear();
    }
  }
  codes_.clear();
}

std::unique_ptr<SaveItem> SaveBlock::RemoveItemAt(int index) {
  auto removed = std::move(items_[static_cast<std::size_t>(index)]);
  items_.erase(items_.begin() + index);
  return removed;
}

std::unique_ptr<SaveCode> SaveBlock::RemoveCodeAt(int index) {
  auto removed = std::move(codes_[static_cast<std::size_t>(index)]);
  codes_.erase(codes_.begin() + index);
  return removed;
}
