/*
 * Checks the parser's value cell, which holds one value of one kind at a time and hands it over by
 * move or by a Take call. CellOf builds a filled cell of a given kind and HoldsItsValue recognizes
 * that same value, so the two must be changed together. The tests move cells between all pairs of
 * kinds, then ask a cell for kinds it does not hold. An emptied cell reads as the number 0.
 */
#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "reader/ValueCell.h"

namespace {

// A cell of every kind, as the lexer and the parser fill them.
YYSTYPE CellOf(CellKind kind) {
  YYSTYPE cell;
  switch (kind) {
    case CellKind::Text:
      cell.SetText(WString("text"));
      break;
    case CellKind::Rect: {
      SaveRect rect;
      // Only the first and the last value are set, and HoldsItsValue compares just these two.
      rect.values[0] = 1;
      rect.values[3] = 4;
      cell.SetRect(rect);
      break;
    }
    case CellKind::Number:
      cell.SetNumber(-7);
      break;
    case CellKind::Item:
      cell.SetItem(std::make_unique<SaveItem>("Item"));
      break;
    case CellKind::Code:
      cell.SetCode(std::make_unique<SaveCode>());
      break;
    case CellKind::ItemList: {
      SaveItemList list;
      list.push_back(std::make_unique<SaveItem>("Child"));
      // A block goes into the list through a pointer to its base, so the list mixes plain items
      // and blocks.
      list.push_back(std::make_unique<SaveBlock>("Nested"));
      // The list owns its items through unique pointers and cannot be copied, so it has to be
      // moved in.
      cell.SetItemList(std::move(list));
      break;
    }
    case CellKind::CodeList: {
      SaveCodeList list;
      list.push_back(std::make_unique<SaveCode>());
      cell.SetCodeList(std::move(list));
      break;
    }
    case CellKind::Block:
      cell.SetBlock(std::make_unique<SaveBlock>("Block"));
      break;
    case CellKind::Pair: {
      SavePair pair;
      pair.values[1] = 9;
      cell.SetPair(pair);
      break;
    }
  }
  return cell;
}

// True when the cell holds the value CellOf gave it.
bool HoldsItsValue(YYSTYPE& cell, CellKind kind) {
  // Rect, Item, Code and Pair are checked by taking them out, which empties the cell. Call this
  // once per cell, after any check of its kind.
  switch (kind) {
    case CellKind::Text:
      return cell.Text() != nullptr && *cell.Text() == "text";
    case CellKind::Rect: {
      const SaveRect rect = cell.TakeRect();
      return rect.values[0] == 1 && rect.values[3] == 4;
    }
    case CellKind::Number:
      return cell.Number() == -7;
    case CellKind::Item: {
      std::unique_ptr<SaveItem> item = cell.TakeItem();
      return item != nullptr && item->GetTag() == "Item";
    }
    case CellKind::Code:
      return cell.TakeCode() != nullptr;
    case CellKind::ItemList:
      return cell.ItemList() != nullptr && cell.ItemList()->size() == 2;
    case CellKind::CodeList:
      return cell.CodeList() != nullptr && cell.CodeList()->size() == 1;
    case CellKind::Block:
      return cell.Block() != nullptr && cell.Block()->GetTag() == "Block";
    case CellKind::Pair:
      return cell.TakePair().values[1] == 9;
  }
  return false;
}

// A new kind needs an entry here as well as a case in both switches above, or the move test passes
// it by.
constexpr CellKind kKinds[] = {CellKind::Text,     CellKind::Rect,  CellKind::Number,
                               CellKind::Item,     CellKind::Code,  CellKind::ItemList,
                               CellKind::CodeList, CellKind::Block, CellKind::Pair};

// A move hands the value over and leaves the source empty; assigning over a full cell destroys
// what it held (the sanitizer build finds a leak or a double free here).
TEST(ValueCell, MovesHandOverEveryKind) {
  for (CellKind kind : kKinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    YYSTYPE source = CellOf(kind);
    EXPECT_EQ(source.Kind(), kind);
    YYSTYPE moved(std::move(source));
    EXPECT_EQ(source.Kind(), CellKind::Number);  // NOLINT(bugprone-use-after-move)
    // When the kind under test is Number, the check of the kind alone proves nothing; the change
    // from -7 to 0 shows that the source was emptied.
    EXPECT_EQ(source.Number(), 0);
    EXPECT_EQ(moved.Kind(), kind);
    // Nine kinds over nine give 81 assignments, among them those where the target already holds
    // the same kind.
    for (CellKind other : kKinds) {
      YYSTYPE target = CellOf(other);
      YYSTYPE copy = CellOf(kind);
      target = std::move(copy);
      EXPECT_EQ(target.Kind(), kind);
      EXPECT_EQ(copy.Kind(), CellKind::Number);  // NOLINT(bugprone-use-after-move)
      EXPECT_TRUE(HoldsItsValue(target, kind));
    }
    EXPECT_TRUE(HoldsItsValue(moved, kind));
  }
}

// Taking another kind gives an empty value and leaves the cell as it was; taking the held kind
// empties it.
TEST(ValueCell, TakeOfAnotherKindLeavesTheCell) {
  YYSTYPE cell = CellOf(CellKind::Item);
  EXPECT_TRUE(cell.TakeText().IsNull());
  EXPECT_EQ(cell.TakeBlock(), nullptr);
  EXPECT_TRUE(cell.TakeItemList().empty());
  EXPECT_EQ(cell.Number(), 0);
  // Three takes of other kinds and a read of the number have left the item in place, so the next
  // take still gets it.
  EXPECT_EQ(cell.Kind(), CellKind::Item);
  EXPECT_NE(cell.TakeItem(), nullptr);
  EXPECT_EQ(cell.Kind(), CellKind::Number);

  YYSTYPE text = CellOf(CellKind::Text);
  EXPECT_EQ(text.TakeText(), "text");
  EXPECT_EQ(text.Kind(), CellKind::Number);
  EXPECT_EQ(text.Text(), nullptr);

  YYSTYPE list = CellOf(CellKind::ItemList);
  EXPECT_EQ(list.TakeItemList().size(), 2u);
  // The list itself is gone, not just its contents: the accessor gives null and not an empty list.
  EXPECT_EQ(list.ItemList(), nullptr);
  list.SetNumber(5);
  EXPECT_EQ(list.Number(), 5);
  list.Clear();
  EXPECT_EQ(list.Number(), 0);
}

}  // namespace
