// YYSTYPE: the value cell of a token or of a grammar symbol. A cell owns what it holds; taking
// an object out leaves the cell empty (kind 3, value 0), and destroying a cell destroys what it
// still holds, a list together with the objects in it.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <variant>

#include "foundation/WString.h"
#include "model/SaveTree.h"

// The kinds of a cell (the numbers the lexer and the parser agree on).
enum class CellKind : std::int32_t {
  Text = 0,      // a WString: identifiers and strings
  Rect = 2,      // a SaveRect
  Number = 3,    // a 32-bit integer; 0 stands for no value
  Item = 4,      // a SaveItem: a Lines item from the lexer, or an item being built
  Code = 5,      // a SaveCode
  ItemList = 6,  // the children of a block, in file order
  CodeList = 7,  // the code objects of the top-level block, in file order
  Block = 8,     // a SaveBlock
  Pair = 9,      // a SavePair
};

class YYSTYPE {
 public:
  YYSTYPE() = default;
  YYSTYPE(YYSTYPE&&) noexcept = default;
  YYSTYPE& operator=(YYSTYPE&&) noexcept = default;

  CellKind Kind() const;

  // Destroys what the cell holds; it becomes kind 3 with value 0.
  void Clear() { value_ = std::int32_t{0}; }

  void SetNumber(std::int32_t n) { value_ = n; }
  void SetText(WString text) { value_ = std::move(text); }
  void SetRect(const SaveRect& rect) { value_ = rect; }
  void SetItem(std::unique_ptr<SaveItem> item) { value_ = std::move(item); }
  void SetCode(std::unique_ptr<SaveCode> code) { value_ = std::move(code); }
  void SetItemList(SaveItemList list) { value_ = std::move(list); }
  void SetCodeList(SaveCodeList list) { value_ = std::move(list); }
  void SetBlock(std::unique_ptr<SaveBlock> block) { value_ = std::move(block); }
  void SetPair(const SavePair& pair) { value_ = pair; }

  // The number of a kind 3 cell; 0 for any other kind.
  std::int32_t Number() const;
  // The object of a cell of the matching kind, or null; the cell keeps it.
  const WString* Text() const;
  SaveItemList* ItemList();
  SaveCodeList* CodeList();
  SaveBlock* Block();

  // Take* hand the object over and leave the cell empty; they give null (or an empty value)
  // when the cell is of another kind.
  WString TakeText() { return Take<WString>(); }
  SaveRect TakeRect() { return Take<SaveRect>(); }
  std::unique_ptr<SaveItem> TakeItem() { return Take<std::unique_ptr<SaveItem>>(); }
  std::unique_ptr<SaveCode> TakeCode() { return Take<std::unique_ptr<SaveCode>>(); }
  SaveItemList TakeItemList() { return Take<SaveItemList>(); }
  SaveCodeList TakeCodeList() { return Take<SaveCodeList>(); }
  std::unique_ptr<SaveBlock> TakeBlock() { return Take<std::unique_ptr<SaveBlock>>(); }
  SavePair TakePair() { return Take<SavePair>(); }

 private:
  template <typename T>
  T Take() {
    T* held = std::get_if<T>(&value_);
    if (held == nullptr)
      return T{};
    T out = std::move(*held);
    Clear();
    return out;
  }

  // Kind() maps each alternative to its kind through a table that ValueCell.cpp checks against
  // this list.
  using Value = std::variant<std::int32_t, WString, SaveRect, std::unique_ptr<SaveItem>,
                             std::unique_ptr<SaveCode>, SaveItemList, SaveCodeList,
                             std::unique_ptr<SaveBlock>, SavePair>;
  Value value_{std::int32_t{0}};
};
