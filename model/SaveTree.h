// The save-item tree a save file is read into: items (SaveItem), blocks (SaveBlock, an item
// that holds items and code blocks) and code blocks (SaveCode). The tree owns all its items,
// code blocks, strings and lists; an item removed from a block is handed to the caller.
// Indices passed to any operation lie in 0 to count - 1; callers check the count first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/SmallBlocks.h"
#include "foundation/WObject.h"
#include "foundation/WString.h"
#include "model/WStringList.h"

// The value forms of an item; the numbers are those the writer switches on.
enum class SaveItemType : std::int32_t {
  Bool = 0,
  Ident = 1,
  NoType = 2,
  Int = 3,
  Rect = 4,
  QuotedString = 5,
  Lines = 6,
  Pair = 7,
};

// Four integers, in file order.
struct SaveRect {
  std::int32_t values[4] = {0, 0, 0, 0};
};

// Two integers, in file order.
struct SavePair {
  std::int32_t values[2] = {0, 0};
};

// The two numbers of a file's version line, major then minor.
struct SaveVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  friend bool operator==(const SaveVersion&, const SaveVersion&) = default;
};

class SaveBlock;

class SaveItem : public WObject {
  W_DECLARE_CLASS(SaveItem, WObject)

 public:
  // A new item with a copy of the tag; type NoType, no value.
  explicit SaveItem(const char* tag);
  // A new item whose tag shares the given text (a null text counts as the empty one).
  explicit SaveItem(const WString& tag);
  // The same, taking the text over (the reader hands each tag's text on).
  explicit SaveItem(WString&& tag);
  ~SaveItem() override;

  const WString& GetTag() const { return tag_; }
  void SetTag(const WString& tag) { tag_ = tag; }

  SaveItemType GetType() const { return static_cast<SaveItemType>(type_); }
  // Sets the type alone (the parser turns a string item into an identifier item with it).
  void SetType(SaveItemType type) { type_ = static_cast<std::uint8_t>(type); }

  // True when the value word is not zero (used on Bool and Int items).
  bool GetBool() const;
  void SetBool(bool flag);
  std::int32_t GetInt() const { return number_; }
  void SetInt(std::int32_t n);

  // The string of an Ident or QuotedString item, or a block's value; null when there is none.
  WString* GetString() const;
  // Takes the string over; the type becomes QuotedString. An earlier payload is released.
  void SetString(std::unique_ptr<WString> text);
  void SetString(WString text);
  // For an Ident or QuotedString item copies the text into out and returns true; for any other
  // type leaves out unchanged and returns false.
  bool CopyString(WString& out) const;

  SaveRect* GetRect() const;
  void SetRect(std::unique_ptr<SaveRect> rect);
  void SetRect(const SaveRect& rect);
  SavePair* GetPair() const;
  void SetPair(std::unique_ptr<SavePair> pair);
  void SetPair(const SavePair& pair);
  WStringList* GetLines() const;
  void SetLines(std::unique_ptr<WStringList> lines);

  // -1 for a plain item; a block answers its counts.
  virtual int ItemCount() const { return -1; }
  virtual int CodeCount() const { return -1; }

  // The item as a block, with its children; null for a plain item. This is the one test of
  // "is this a block": an empty block is a block too.
  virtual SaveBlock* AsBlock() { return nullptr; }
  virtual const SaveBlock* AsBlock() const { return nullptr; }

  // Items and blocks live in small blocks (see SmallBlocks): a large file holds millions, and
  // each costs a few instructions to make and to free instead of a trip through the heap.
  static void* operator new(std::size_t bytes);
  static void operator delete(void* item, std::size_t bytes);

  SaveItem(const SaveItem&) = delete;
  SaveItem& operator=(const SaveItem&) = delete;

 private:
  // Which member of the payload is in use. It is kept apart from the type, which a caller may
  // set alone (a string item made an identifier item).
  enum class PayloadKind : std::uint8_t { None, Text, Rect, Pair, Lines };

  // Frees the payload in use; the item is then without one.
  void ReleasePayload();
  // Makes the item of this type, without a payload and with the value word 0.
  void ResetTo(SaveItemType type);

  // A large file holds millions of items, so an item is kept to 32 bytes with its class
  // pointer: a string, a pair and the lines sit in one word of their own, a rectangle (one item
  // in ten) in a small block of its own. Bool and Int items keep their number beside it.
  WString tag_;
  std::uint8_t type_ = static_cast<std::uint8_t>(SaveItemType::NoType);  // a SaveItemType
  PayloadKind kind_ = PayloadKind::None;
  std::int32_t number_ = 0;  // the value of Bool and Int items
  union Payload {
    Payload() {}
    ~Payload() {}
    WString text;
    SaveRect* rect;
    SavePair pair;
    WStringList* lines;
  } payload_;
};

class SaveCode : public WObject {
  W_DECLARE_CLASS(SaveCode, WObject)

 public:
  SaveCode() = default;
  ~SaveCode() override;

  // The name; null when none was set.
  WString* GetName() const { return name_.get(); }
  void SetName(std::unique_ptr<WString> name) { name_ = std::move(name); }
  // When a name is set copies it into out; otherwise leaves out unchanged.
  void CopyName(WString& out) const;

  // The lines; null when none were set.
  WStringList* GetLines() const { return lines_.get(); }
  void SetLines(std::unique_ptr<WStringList> lines) { lines_ = std::move(lines); }

  static void* operator new(std::size_t bytes);
  static void operator delete(void* code, std::size_t bytes);

 private:
  std::unique_ptr<WString> name_;
  std::unique_ptr<WStringList> lines_;
};

using SaveItemList =
    std::vector<std::unique_ptr<SaveItem>, SmallBlockAllocator<std::unique_ptr<SaveItem>>>;
using SaveCodeList =
    std::vector<std::unique_ptr<SaveCode>, SmallBlockAllocator<std::unique_ptr<SaveCode>>>;

class SaveBlock : public SaveItem {
  W_DECLARE_CLASS(SaveBlock, SaveItem)

 public:
  explicit SaveBlock(const char* tag);
  explicit SaveBlock(const WString& tag);
  explicit SaveBlock(WString&& tag);
  ~SaveBlock() override;

  SaveBlock* AsBlock() override { return this; }
  const SaveBlock* AsBlock() const override { return this; }

  int ItemCount() const override { return static_cast<int>(items_.size()); }
  SaveItem* ItemAt(int index) const { return items_[static_cast<std::size_t>(index)].get(); }
  void AppendItem(std::unique_ptr<SaveItem> item) { items_.push_back(std::move(item)); }
  // Hands the removed item, with its subtree, to the caller.
  std::unique_ptr<SaveItem> RemoveItemAt(int index);

  int CodeCount() const override { return codes_ ? static_cast<int>(codes_->size()) : 0; }
  SaveCode* CodeAt(int index) const { return (*codes_)[static_cast<std::size_t>(index)].get(); }
  void AppendCode(std::unique_ptr<SaveCode> code);
  std::unique_ptr<SaveCode> RemoveCodeAt(int index);

  // Hands the whole list to the caller and leaves the block without items (or code blocks), so
  // that a pass can filter a block in one sweep and put the rest back with Replace*.
  SaveItemList TakeItems() { return std::exchange(items_, SaveItemList{}); }
  SaveCodeList TakeCodes();
  // Takes a whole list built elsewhere in place of the block's own. The block keeps it at its
  // size: the parser makes every list with room for several items, where most blocks of a large
  // file hold two or three.
  void ReplaceItems(SaveItemList items);
  void ReplaceCodes(SaveCodeList codes);

 private:
  SaveItemList items_;
  // Only the root block of a file holds code blocks: every other block goes without the room
  // of a list (a large file holds hundreds of thousands of blocks).
  std::unique_ptr<SaveCodeList> codes_;
};
