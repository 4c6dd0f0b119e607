// YYSTYPE: the value cell of a token or of a grammar symbol. A cell owns what it holds; taking
// an object out leaves the cell empty (kind 3, value 0), and destroying a cell destroys what it
// still holds, a list together with the objects in it.
//
// The parser moves a cell for every token it shifts, so a move costs a few stores: a cell is
// its kind and one member of a union, where an owned item, code object or block is kept by its
// pointer.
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
  void SetText(WString text) {
    Destroy();
    new (&text_) WString(std::move(text));
    kind_ = CellKind::Text;
  }
  void SetRect(const SaveRect& rect) {
    Destroy();
    new (&rect_) SaveRect(rect);
    kind_ = CellKind::Rect;
  }
  void SetItem(std::unique_ptr<SaveItem> item) { SetObject(CellKind::Item, item.release()); }
  void SetCode(std::unique_ptr<SaveCode> code) { SetObject(CellKind::Code, code.release()); }
  void SetItemList(SaveItemList list) {
    Destroy();
    new (&itemList_) SaveItemList(std::move(list));
    kind_ = CellKind::ItemList;
  }
  void SetCodeList(SaveCodeList list) {
    Destroy();
    new (&codeList_) SaveCodeList(std::move(list));
    kind_ = CellKind::CodeList;
  }
  void SetBlock(std::unique_ptr<SaveBlock> block) { SetObject(CellKind::Block, block.release()); }
  void SetPair(const SavePair& pair) {
    Destroy();
    new (&pair_) SavePair(pair);
    kind_ = CellKind::Pair;
  }

  // The number of a kind 3 cell; 0 for any other kind.
  std::int32_t Number() const { return kind_ == CellKind::Number ? number_ : 0; }
  // The object of a cell of the matching kind, or null; the cell keeps it.
  const WString* Text() const { return kind_ == CellKind::Text ? &text_ : nullptr; }
  SaveItemList* ItemList() { return kind_ == CellKind::ItemList ? &itemList_ : nullptr; }
  SaveCodeList* CodeList() { return kind_ == CellKind::CodeList ? &codeList_ : nullptr; }
  SaveBlock* Block() {
    return kind_ == CellKind::Block ? static_cast<SaveBlock*>(object_) : nullptr;
  }

  // Take* hand the object over and leave the cell empty; they give null (or an empty value)
  // when the cell is of another kind.
  WString TakeText() {
    if (kind_ != CellKind::Text)
      return WString{};
    WString out = std::move(text_);
    text_.~WString();  // moved from: holds nothing
    kind_ = CellKind::Number;
    number_ = 0;
    return out;
  }
  SaveRect TakeRect();
  std::unique_ptr<SaveItem> TakeItem() { return TakeObject<SaveItem>(CellKind::Item); }
  std::unique_ptr<SaveCode> TakeCode() { return TakeObject<SaveCode>(CellKind::Code); }
  SaveItemList TakeItemList();
  SaveCodeList TakeCodeList();
  std::unique_ptr<SaveBlock> TakeBlock() { return TakeObject<SaveBlock>(CellKind::Block); }
  SavePair TakePair();

 private:
  void SetObject(CellKind kind, void* object) {
    Destroy();
    object_ = object;
    kind_ = kind;
  }

  template <typename T>
  std::unique_ptr<T> TakeObject(CellKind kind) {
    if (kind_ != kind)
      return nullptr;
    std::unique_ptr<T> out(static_cast<T*>(object_));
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

  // Takes over what the other cell holds (this cell holds nothing); the other becomes empty.
  void MoveFrom(YYSTYPE& other) noexcept {
    kind_ = other.kind_;
    switch (kind_) {
      case CellKind::Text:
        new (&text_) WString(std::move(other.text_));
        other.text_.~WString();
        break;
      case CellKind::ItemList:
        new (&itemList_) SaveItemList(std::move(other.itemList_));
        other.itemList_.~SaveItemList();
        break;
      case CellKind::CodeList:
        new (&codeList_) SaveCodeList(std::move(other.codeList_));
        other.codeList_.~SaveCodeList();
        break;
      case CellKind::Rect:
        new (&rect_) SaveRect(other.rect_);
        break;
      case CellKind::Pair:
        new (&pair_) SavePair(other.pair_);
        break;
      case CellKind::Number:
        number_ = other.number_;
        break;
      case CellKind::Item:
      case CellKind::Code:
      case CellKind::Block:
        object_ = other.object_;
        break;
    }
    other.kind_ = CellKind::Number;
    other.number_ = 0;
  }

  CellKind kind_ = CellKind::Number;
  // The member that kind_ names is alive; an owned object (item, code, block) is object_.
  union {
    std::int32_t number_;
    SaveRect rect_;
    SavePair pair_;
    void* object_;
    WString text_;
    SaveItemList itemList_;
    SaveCodeList codeList_;
  };
};
