#include "reader/ValueCell.h"

#include <iterator>
#include <type_traits>

CellKind YYSTYPE::Kind() const {
  // One entry per alternative of Value, in its order.
  static constexpr CellKind kKindOfAlternative[] = {
      CellKind::Number,   CellKind::Text,     CellKind::Rect,  CellKind::Item, CellKind::Code,
      CellKind::ItemList, CellKind::CodeList, CellKind::Block, CellKind::Pair,
  };
  static_assert(std::size(kKindOfAlternative) == std::variant_size_v<Value>,
                "one kind per alternative of the cell");
  static_assert(
      std::is_same_v<std::variant_alternative_t<0, Value>, std::int32_t> &&
          std::is_same_v<std::variant_alternative_t<1, Value>, WString> &&
          std::is_same_v<std::variant_alternative_t<2, Value>, SaveRect> &&
          std::is_same_v<std::variant_alternative_t<3, Value>, std::unique_ptr<SaveItem>> &&
          std::is_same_v<std::variant_alternative_t<4, Value>, std::unique_ptr<SaveCode>> &&
          std::is_same_v<std::variant_alternative_t<5, Value>, SaveItemList> &&
          std::is_same_v<std::variant_alternative_t<6, Value>, SaveCodeList> &&
          std::is_same_v<std::variant_alternative_t<7, Value>, std::unique_ptr<SaveBlock>> &&
          std::is_same_v<std::variant_alternative_t<8, Value>, SavePair>,
      "kKindOfAlternative names the kinds of the alternatives in this order");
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
