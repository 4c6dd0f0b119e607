#include "model/SaveTree.h"

// ---- SaveItem ----

SaveItem::SaveItem(const char* tag) : tag_(tag != nullptr ? tag : "") {}

SaveItem::~SaveItem() = default;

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
  auto* text = std::get_if<std::unique_ptr<WString>>(&payload_);
  return text != nullptr ? text->get() : nullptr;
}

void SaveItem::SetString(std::unique_ptr<WString> text) {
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
  auto* rect = std::get_if<std::unique_ptr<SaveRect>>(&payload_);
  return rect != nullptr ? rect->get() : nullptr;
}

void SaveItem::SetRect(std::unique_ptr<SaveRect> rect) {
  payload_ = std::move(rect);
  type_ = SaveItemType::Rect;
  number_ = 0;
}

SavePair* SaveItem::GetPair() const {
  auto* pair = std::get_if<std::unique_ptr<SavePair>>(&payload_);
  return pair != nullptr ? pair->get() : nullptr;
}

void SaveItem::SetPair(std::unique_ptr<SavePair> pair) {
  payload_ = std::move(pair);
  type_ = SaveItemType::Pair;
  number_ = 0;
}

WStringList* SaveItem::GetLines() const {
  auto* lines = std::get_if<std::unique_ptr<WStringList>>(&payload_);
  return lines != nullptr ? lines->get() : nullptr;
}

void SaveItem::SetLines(std::unique_ptr<WStringList> lines) {
  payload_ = std::move(lines);
  type_ = SaveItemType::Lines;
  number_ = 0;
}

// ---- SaveCode ----

SaveCode::~SaveCode() = default;

void SaveCode::CopyName(WString& out) const {
  if (name_ != nullptr)
    out = *name_;
}

// ---- SaveBlock ----

SaveBlock::SaveBlock(const VersionSource* source, const char* tag)
    : SaveItem(tag), source_(source) {}

SaveBlock::~SaveBlock() {
  // Items first (sub-blocks delete their own subtrees), then the code blocks, then the item
  // part. Deep trees are deleted iteratively so that no nesting depth can exhaust the stack.
  std::vector<std::unique_ptr<SaveItem>> pending = std::move(items_);
  while (!pending.empty()) {
    std::unique_ptr<SaveItem> item = std::move(pending.back());
    pending.pop_back();
    if (item->IsKindOfId(SaveBlock::StaticClassId())) {
      auto* block = static_cast<SaveBlock*>(item.get());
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

SaveVersion SaveBlock::SourceVersion() const {
  return source_ != nullptr ? source_->FormatVersion() : SaveVersion{};
}
