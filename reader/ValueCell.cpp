#include "reader/ValueCell.h"

namespace {
// ORDER: one entry per alternative of YYSTYPE::value_.
constexpr CellKind kKindOfAlternative[] = {
    CellKind::Number,   CellKind::Text,     CellKind::Rect,  CellKind::Item, CellKind::Code,
    CellKind::ItemList, CellKind::CodeList, CellKind::Block, CellKind::Pair,
};
}  // namespace

CellKind YYSTYPE::Kind() const {
  return kKindOfAlternative[value_.index()];
}

std::int32_t YYSTYPE::Number() const {
  const std::int32_t* n = std::get_if<std::int32_t>(&value_);
  return n != nullptr ? *n : 0;
}

const WString* YYSTYPE::Text() const {
  return std::get_if<WString>(&value_);
}

SaveItemList* YYSTYPE::ItemList() {
  return std::get_if<SaveItemList>(&value_);
}

SaveCodeList* YYSTYPE::CodeList() {
  return std::get_if<SaveCodeList>(&value_);
}

SaveBlock* YYSTYPE::Block() {
  auto* block = std::get_if<std::unique_ptr<SaveBlock>>(&value_);
  return block != nullptr ? block->get() : nullptr;
}
