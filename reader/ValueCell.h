// YYSTYPE: the value cell of a token or of a grammar symbol. A cell owns what it holds; taking
// an object out leaves the cell empty (kind 3, value 0), and destroying a cell destroys what it
// still holds, a list together with the objects in it.
//
// The parser moves a cell for every token it shifts, so a move costs a few stores: a cell is
// its kind and one member of a union, moved by a switch on the kind (a std::variant's generic
// visit cost more than the move itself).
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <utility>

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
  YYSTYPE() noexcept : number_(0) {}
  YYSTYPE(YYSTYPE&& other) noexcept : number_(0) { MoveFrom(other); }
  YYSTYPE& operator=(YYSTYPE&& other) noexcept {
    if (&other != this) {
      Destroy();
      MoveFrom(other);
    }
    return *this;
  }
  YYSTYPE(const YYSTYPE&) = delete;
  YYSTYPE& operator=(const YYSTYPE&) = delete;
  ~YYSTYPE() { Destroy(); }

  CellKind Kind() const { return kind_; }

  // Destroys what the cell holds; it becomes kind 3 with value 0.
  void Clear() {
    Destroy();
    kind_ = CellKind::Number;
    number_ = 0;
  }

  void SetNumber(std::int32_t n) {
    Clear();
    number_ = n;
  }
  void SetText(WString text) { Set(CellKind::Text, text_, std::move(text)); }
  void SetRect(const SaveRect& rect) {
    Destroy();
    ::new (&rect_) SaveRect(rect);
    kind_ = CellKind::Rect;
  }
  void SetItem(std::unique_ptr<SaveItem> item) { Set(CellKind::Item, item_, std::move(item)); }
  void SetCode(std::unique_ptr<SaveCode> code) { Set(CellKind::Code, code_, std::move(code)); }
  void SetItemList(SaveItemList list) { Set(CellKind::ItemList, itemList_, std::move(list)); }
  void SetCodeList(SaveCodeList list) { Set(CellKind::CodeList, codeList_, std::move(list)); }
  void SetBlock(std::unique_ptr<SaveBlock> block) {
    Set(CellKind::Block, block_, std::move(block));
  }
  void SetPair(const SavePair& pair) {
    Destroy();
    ::new (&pair_) SavePair(pair);
    kind_ = CellKind::Pair;
  }

  // The number of a kind 3 cell; 0 for any other kind.
  std::int32_t Number() const { return kind_ == CellKind::Number ? number_ : 0; }
  // The object of a cell of the matching kind, or null; the cell keeps it.
  const WString* Text() const { return kind_ == CellKind::Text ? &text_ : nullptr; }
  SaveItemList* ItemList() { return kind_ == CellKind::ItemList ? &itemList_ : nullptr; }
  SaveCodeList* CodeList() { return kind_ == CellKind::CodeList ? &codeList_ : nullptr; }
  SaveBlock* Block() { return kind_ == CellKind::Block ? block_.get() : nullptr; }

  // Take* hand the object over and leave the cell empty; they give null (or an empty value)
  // when the cell is of another kind.
  WString TakeText() { return Take(CellKind::Text, text_); }
  SaveRect TakeRect();
  std::unique_ptr<SaveItem> TakeItem() { return Take(CellKind::Item, item_); }
  std::unique_ptr<SaveCode> TakeCode() { return Take(CellKind::Code, code_); }
  SaveItemList TakeItemList() { return Take(CellKind::ItemList, itemList_); }
  SaveCodeList TakeCodeList() { return Take(CellKind::CodeList, codeList_); }
  std::unique_ptr<SaveBlock> TakeBlock() { return Take(CellKind::Block, block_); }
  SavePair TakePair();

 private:
  // Makes member, of the given kind, the live one, holding value.
  template <typename T>
  void Set(CellKind kind, T& member, T&& value) {
    Destroy();
    ::new (&member) T(std::move(value));
    kind_ = kind;
  }

  // The value of member when it is the live one (the cell becomes empty), else an empty value.
  template <typename T>
  T Take(CellKind kind, T& member) {
    if (kind_ != kind)
      return T{};
    T out = std::move(member);
    member.~T();
    kind_ = CellKind::Number;
    number_ = 0;
    return out;
  }

  // Destroys what the cell holds and leaves the kind and the bytes to the caller.
  void Destroy() {
    if (kind_ != CellKind::Number)
      DestroyHeld();
  }
  void DestroyHeld();

  // Moves a live member of another cell into the same member of this one, ending it there.
  template <typename T>
  static void Relocate(T& member, T& from) {
    ::new (&member) T(std::move(from));
    from.~T();
  }

  // Takes over what the other cell holds (this cell holds nothing); the other becomes empty.
  void MoveFrom(YYSTYPE& other) noexcept {
    kind_ = other.kind_;
    switch (kind_) {
      case CellKind::Text:
        Relocate(text_, other.text_);
        break;
      case CellKind::ItemList:
        Relocate(itemList_, other.itemList_);
        break;
      case CellKind::CodeList:
        Relocate(codeList_, other.codeList_);
        break;
      case CellKind::Rect:
        ::new (&rect_) SaveRect(other.rect_);
        break;
      case CellKind::Pair:
        ::new (&pair_) SavePair(other.pair_);
        break;
      case CellKind::Number:
        number_ = other.number_;
        break;
      case CellKind::Item:
        Relocate(item_, other.item_);
        break;
      case CellKind::Code:
        Relocate(code_, other.code_);
        break;
      case CellKind::Block:
        Relocate(block_, other.block_);
        break;
    }
    other.kind_ = CellKind::Number;
    other.number_ = 0;
  }

  CellKind kind_ = CellKind::Number;
  // The member that kind_ names is alive.
  union {
    std::int32_t number_;
    SaveRect rect_;
    SavePair pair_;
    std::unique_ptr<SaveItem> item_;
    std::unique_ptr<SaveCode> code_;
    std::unique_ptr<SaveBlock> block_;
    WString text_;
    SaveItemList itemList_;
    SaveCodeList codeList_;
  };
};
