/*
 * Checks the ownership, typing and deletion rules of the save tree and the editing rules of the
 * string list its items and code blocks carry. The tree tests build blocks, items and code through
 * unique_ptr, move parts between owners, and read them back through non-owning pointers. The list
 * tests run the same edits on a packed list and on a plain one and require equal texts. Several
 * cases make no assertion about memory itself and show a leak or double release only in a
 * sanitizer build.
 */
#include "model/SaveTree.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// SetString also sets the type, so the result is a QuotedString item without a SetType call.
std::unique_ptr<SaveItem> TextItem(const char* tag, const char* text) {
  auto item = std::make_unique<SaveItem>(tag);
  item->SetString(std::make_unique<WString>(text));
  return item;
}

std::unique_ptr<WStringList> Lines(std::initializer_list<const char*> lines) {
  auto list = std::make_unique<WStringList>();
  for (const char* line : lines)
    list->Append(WString(line));
  return list;
}

// A block with every kind of content: plain items of each type, a sub-block with its own
// sub-block, a line-list item and code blocks.
std::unique_ptr<SaveBlock> RichTree() {
  // Tests address this tree by position: items are Caption 0, DesignRect 1, Pos 2, Notes 3 and
  // Object 4. Inserting an item before Object breaks the indexes used by the move test.
  auto root = std::make_unique<SaveBlock>("Form");
  root->SetString(std::make_unique<WString>("MainForm"));
  root->AppendItem(TextItem("Caption", "Hello"));
  auto rect = std::make_unique<SaveItem>("DesignRect");
  rect->SetRect(std::make_unique<SaveRect>(SaveRect{{1, 2, 3, 4}}));
  root->AppendItem(std::move(rect));
  auto pair = std::make_unique<SaveItem>("Pos");
  pair->SetPair(std::make_unique<SavePair>(SavePair{{5, 6}}));
  root->AppendItem(std::move(pair));
  auto lines = std::make_unique<SaveItem>("Notes");
  lines->SetLines(Lines({"one", "two"}));
  root->AppendItem(std::move(lines));
  auto object = std::make_unique<SaveBlock>("Object");
  object->SetString(std::make_unique<WString>("WDialog"));
  auto inner = std::make_unique<SaveBlock>("ComponentData");
  inner->AppendItem(TextItem("SQL", "select"));
  object->AppendItem(std::move(inner));
  root->AppendItem(std::move(object));
  // Code blocks are counted and indexed apart from the items, so these two are code 0 and 1 and
  // the item count stays 5.
  for (const char* name : {"F::A", "F::B"}) {
    auto code = std::make_unique<SaveCode>();
    code->SetName(std::make_unique<WString>(name));
    code->SetLines(Lines({"int x;", "  @x"}));
    root->AppendCode(std::move(code));
  }
  return root;
}

// The count tells a plain item (-1) from an empty block (0), so a caller must not treat the two as
// the same.
TEST(SaveTree, CountsOfPlainItemsAreMinusOne) {
  SaveItem item("X");
  EXPECT_EQ(item.ItemCount(), -1);
  EXPECT_EQ(item.CodeCount(), -1);
  EXPECT_EQ(item.GetType(), SaveItemType::NoType);
  SaveBlock block("B");
  EXPECT_EQ(block.ItemCount(), 0);
  EXPECT_EQ(block.CodeCount(), 0);
  EXPECT_EQ(block.GetString(), nullptr);
}

// A block is a block whatever it holds: the empty one too, seen through its item part.
TEST(SaveTree, AsBlockTellsBlocksFromPlainItems) {
  SaveItem item("X");
  SaveBlock block("B");
  const SaveItem& blockAsItem = block;
  EXPECT_EQ(item.AsBlock(), nullptr);
  EXPECT_EQ(static_cast<const SaveItem&>(item).AsBlock(), nullptr);
  EXPECT_EQ(static_cast<SaveItem&>(block).AsBlock(), &block);
  EXPECT_EQ(blockAsItem.AsBlock(), &block);
}

TEST(SaveTree, ValueOperations) {
  SaveItem item("Count");
  // GetBool reads the integer payload: zero is false and any other value tried here, even -7, is
  // true.
  item.SetInt(0);
  EXPECT_FALSE(item.GetBool());
  item.SetInt(-7);
  EXPECT_TRUE(item.GetBool());
  EXPECT_EQ(item.GetInt(), -7);

  // The text acts as a marker: CopyString has to return false and leave its target alone for every
  // form that is no text.
  WString out("unchanged");
  for (auto type : {SaveItemType::Int, SaveItemType::Bool, SaveItemType::Rect, SaveItemType::Pair,
                    SaveItemType::Lines, SaveItemType::NoType}) {
    SaveItem other("T");
    switch (type) {
      case SaveItemType::Int:
        other.SetInt(3);
        break;
      case SaveItemType::Bool:
        other.SetBool(true);
        break;
      case SaveItemType::Rect:
        other.SetRect(std::make_unique<SaveRect>());
        break;
      case SaveItemType::Pair:
        other.SetPair(std::make_unique<SavePair>());
        break;
      case SaveItemType::Lines:
        other.SetLines(Lines({"a"}));
        break;
      // Only NoType gets here; the fresh item is left without a value.
      default:
        break;
    }
    EXPECT_EQ(other.GetType(), type);
    EXPECT_FALSE(other.CopyString(out));
    EXPECT_STREQ(out.CStr(), "unchanged");
  }

  item.SetString(std::make_unique<WString>("1"));  // an Int item becomes a string item
  EXPECT_EQ(item.GetType(), SaveItemType::QuotedString);
  EXPECT_STREQ(item.GetTag().CStr(), "Count");
  // SetType changes only the type. The text set before stays, and CopyString answers for Ident as
  // it does for QuotedString.
  item.SetType(SaveItemType::Ident);
  EXPECT_TRUE(item.CopyString(out));
  EXPECT_STREQ(out.CStr(), "1");
}

// An item's value can be set again in any form: the earlier payload is released (the sanitizer
// build checks that nothing leaks or is freed twice) and only the new form is answered. A type
// set alone keeps the payload.
TEST(SaveTree, ValueChangesReleaseTheEarlierPayload) {
  using Setter = void (*)(SaveItem&);
  // Seven setters give 49 ordered pairs below, including each form set twice in a row. The last
  // one stores a null string, so a text item without a text is covered too.
  const Setter setters[] = {
      [](SaveItem& i) { i.SetString(std::make_unique<WString>("a text long enough for a block")); },
      [](SaveItem& i) {
        i.SetRect(SaveRect{{1, -2, 3, -4}});
      },
      [](SaveItem& i) {
        i.SetPair(SavePair{{5, -6}});
      },
      [](SaveItem& i) {
        i.SetLines(Lines({"x", "y"}));
      },
      [](SaveItem& i) { i.SetInt(9); },
      [](SaveItem& i) { i.SetBool(true); },
      [](SaveItem& i) { i.SetString(std::unique_ptr<WString>()); },
  };
  for (const Setter& first : setters) {
    for (const Setter& second : setters) {
      SaveItem item("T");
      first(item);
      second(item);
      const SaveItemType type = item.GetType();
      EXPECT_EQ(item.GetRect() != nullptr, type == SaveItemType::Rect);
      EXPECT_EQ(item.GetPair() != nullptr, type == SaveItemType::Pair);
      EXPECT_EQ(item.GetLines() != nullptr, type == SaveItemType::Lines);
      // Checked in one direction only, because a text item may itself hold a null string.
      if (type != SaveItemType::QuotedString) {
        EXPECT_EQ(item.GetString(), nullptr);
      }
      // Int and Bool are both left out since GetBool and GetInt share one number; the other forms
      // must answer 0 even after SetInt(9).
      if (type != SaveItemType::Int && type != SaveItemType::Bool) {
        EXPECT_EQ(item.GetInt(), 0);
      }
    }
  }

  SaveItem rect("R");
  rect.SetRect(SaveRect{{1, 2, 3, 4}});
  // The argument refers to the payload being replaced, so the setter has to take the values before
  // it releases the old rectangle.
  rect.SetRect(*rect.GetRect());  // its own value
  EXPECT_EQ(rect.GetRect()->values[3], 4);
  // GetRect answers by the payload that is held, not by the type, so the rectangle is still
  // reachable under type Int.
  rect.SetType(SaveItemType::Int);
  EXPECT_NE(rect.GetRect(), nullptr);
  SaveItem pair("P");
  pair.SetPair(SavePair{{7, 8}});
  pair.SetPair(*pair.GetPair());
  EXPECT_EQ(pair.GetPair()->values[0], 7);
  EXPECT_EQ(pair.GetPair()->values[1], 8);
}

// IsExactly matches the object's own class name only, while IsKindOf also accepts its bases: a
// SaveBlock is a SaveItem and a WObject. SaveCode stands outside the SaveItem line.
TEST(SaveTree, ClassIdentity) {
  SaveBlock block("B");
  SaveItem item("I");
  SaveCode code;
  EXPECT_TRUE(block.IsExactly("SaveBlock"));
  EXPECT_FALSE(block.IsExactly("SaveItem"));
  EXPECT_TRUE(block.IsKindOf("SaveItem"));
  EXPECT_TRUE(block.IsKindOf("WObject"));
  EXPECT_TRUE(item.IsExactly("SaveItem"));
  EXPECT_FALSE(item.IsKindOf("SaveBlock"));
  EXPECT_FALSE(code.IsKindOf("SaveItem"));
  EXPECT_FALSE(code.IsKindOf("SaveBlock"));
  EXPECT_TRUE(code.IsExactly("SaveCode"));
  EXPECT_FALSE(code.IsExactly("NoSuchClass"));
  EXPECT_STREQ(block.ClassName(), "SaveBlock");
  EXPECT_STREQ(code.ClassName(), "SaveCode");
}

TEST(SaveTree, MovedItemsKeepTheirSubtree) {
  auto root = RichTree();
  ASSERT_EQ(root->ItemCount(), 5);
  // Index 4 is the Object block. Removal hands its ownership to the caller, with the ComponentData
  // block still inside it.
  std::unique_ptr<SaveItem> object = root->RemoveItemAt(4);
  ASSERT_EQ(root->ItemCount(), 4);
  auto target = std::make_unique<SaveBlock>("Other");
  target->AppendItem(std::move(object));
  SaveBlock* moved = target->ItemAt(0)->AsBlock();
  ASSERT_NE(moved, nullptr);
  ASSERT_EQ(moved->ItemCount(), 1);
  SaveBlock* inner = moved->ItemAt(0)->AsBlock();
  ASSERT_NE(inner, nullptr);
  EXPECT_STREQ(inner->ItemAt(0)->GetString()->CStr(), "select");

  std::unique_ptr<SaveItem> caption = root->RemoveItemAt(0);  // later items move forward
  EXPECT_STREQ(root->ItemAt(0)->GetTag().CStr(), "DesignRect");
  EXPECT_STREQ(caption->GetString()->CStr(), "Hello");
  // Removing a code block shifts the later ones forward as well, so F::B moves from 1 to 0.
  std::unique_ptr<SaveCode> code = root->RemoveCodeAt(0);
  EXPECT_STREQ(code->GetName()->CStr(), "F::A");
  EXPECT_STREQ(root->CodeAt(0)->GetName()->CStr(), "F::B");
  // Everything is released exactly once when the owners go; the sanitizer build checks it.
}

TEST(SaveTree, DeepTreesAreDeletedWithoutRecursion) {
  auto root = std::make_unique<SaveBlock>("Root");
  SaveBlock* at = root.get();
  // Each round hangs a new block below the last, giving a chain 200000 levels deep. A destructor
  // that called itself per level would use up the stack.
  for (int i = 0; i < 200000; ++i) {
    auto child = std::make_unique<SaveBlock>("B");
    child->AppendItem(TextItem("X", "y"));
    // Taken before the move, which leaves child null; the block itself stays where it is on the
    // heap.
    SaveBlock* next = child.get();
    at->AppendItem(std::move(child));
    at = next;
  }
  // The deletion happens here, and getting past this line is the whole check.
  root.reset();
}

TEST(SaveTree, ReplaceListsAndCopyName) {
  SaveBlock block("B");
  SaveItemList items;
  items.push_back(TextItem("A", "1"));
  items.push_back(std::make_unique<SaveBlock>("Sub"));
  // The lists are handed over whole, so a plain item and a sub-block can arrive together.
  block.ReplaceItems(std::move(items));
  SaveCodeList codes;
  codes.push_back(std::make_unique<SaveCode>());
  block.ReplaceCodes(std::move(codes));
  EXPECT_EQ(block.ItemCount(), 2);
  EXPECT_EQ(block.CodeCount(), 1);
  WString out("kept");
  block.CodeAt(0)->CopyName(out);  // no name set
  EXPECT_STREQ(out.CStr(), "kept");
}

TEST(WStringList, TrimBlankLines) {
  struct Case {
    std::initializer_list<const char*> lines;
    std::initializer_list<const char*> kept;
  } cases[] = {
      {{"", " \t", "a", "", "b", "\t \v\f\r", ""}, {"a", "", "b"}},
      {{"", "  "}, {}},
      {{"a", "b"}, {"a", "b"}},
      {{}, {}},
  };
  // Only blank lines at the two ends go. In the first case the range is 2 to 5, end excluded, so
  // three lines remain and the blank one between "a" and "b" is kept.
  for (const Case& c : cases) {
    auto list = Lines(c.lines);
    int first = 0;
    int last = 0;
    list->NonBlankRange(first, last);
    EXPECT_EQ(last - first, static_cast<int>(c.kept.size()));
    auto copy = list->Copy();
    copy->TrimBlankLines();
    EXPECT_EQ(list->Count(), static_cast<int>(c.lines.size()));  // the original is unchanged
    // Stops the test on a wrong count, since the loop below would otherwise read past the end of
    // the copy.
    ASSERT_EQ(copy->Count(), static_cast<int>(c.kept.size()));
    int i = 0;
    for (const char* want : c.kept)
      EXPECT_STREQ(copy->At(i++).CStr(), want);
  }
}

// Reads every line both ways, through View and At, and requires them to agree. A view must also be
// followed by a null character, so its data can be used as a C string.
std::vector<std::string> Texts(const WStringList& list) {
  std::vector<std::string> texts;
  for (int i = 0; i < list.Count(); ++i) {
    const std::string_view view = list.View(i);
    EXPECT_EQ(view.data()[view.size()], '\0');
    EXPECT_EQ(std::string(list.At(i).CStr()), std::string(view));
    texts.emplace_back(view);
  }
  return texts;
}

// A list handed over by TakeNonBlank keeps its lines packed. Every change is made to it and to
// a list of plain strings with the same lines; both must show the same lines afterwards, and
// the packed lines left unchanged must stay as they were.
TEST(WStringList, PackedLinesChangeLikePlainOnes) {
  using Change = void (*)(WStringList&);
  const Change changes[] = {
      [](WStringList&) {},
      [](WStringList& l) { l.At(1) = WString("changed"); },
      [](WStringList& l) { l.At(0) = WString(); },  // a null string is an empty line
      [](WStringList& l) { l.At(3).Append(" more"); },
      [](WStringList& l) {
        // Replaces a line, then shifts it: "x" goes from 2 to 3, giving "first", "inserted", "",
        // "x", "third".
        l.At(2) = WString("x");
        l.Insert(1, std::make_unique<WString>("inserted"));
      },
      [](WStringList& l) {
        l.At(3) = WString("y");
        l.RemoveAt(0);
        l.Append(WString("appended"));
      },
      [](WStringList& l) {
        // Blanks both ends first, so with the empty line at 1 only "  second line" survives the
        // trim.
        l.At(0) = WString("  ");
        l.At(3) = WString("");
        l.TrimBlankLines();
      },
      [](WStringList& l) { l.Clear(); },
  };
  for (const Change& change : changes) {
    // Two blank lines at each end are dropped, leaving indexes 2 to 5. The inner blank line and
    // the leading spaces of "  second line" stay.
    auto scratch = Lines({"", " \t", "first", "", "  second line", "third", "\t", ""});
    auto packed = scratch->TakeNonBlank();
    EXPECT_EQ(scratch->Count(), 0);
    auto plain = Lines({"first", "", "  second line", "third"});
    EXPECT_EQ(Texts(*packed), Texts(*plain));
    // Copied before the change and compared after it, which shows that a copy does not follow
    // edits to its source.
    const auto before = packed->Copy();
    change(*packed);
    change(*plain);
    EXPECT_EQ(Texts(*packed), Texts(*plain));
    EXPECT_EQ(Texts(*before), (std::vector<std::string>{"first", "", "  second line", "third"}));
    int first = 0;
    int last = 0;
    int plainFirst = 0;
    int plainLast = 0;
    packed->NonBlankRange(first, last);
    plain->NonBlankRange(plainFirst, plainLast);
    EXPECT_EQ(std::pair(first, last), std::pair(plainFirst, plainLast));
    // Moved on, the lines go with the list, and the scratch list takes new ones.
    WStringList moved(std::move(*packed));
    EXPECT_EQ(Texts(moved), Texts(*plain));
    WStringList assigned;
    // Gives the target a line of its own, which the move assignment must replace and not append
    // to.
    assigned.Append(WString("dropped"));
    assigned = std::move(moved);
    EXPECT_EQ(Texts(assigned), Texts(*plain));
    scratch->Append(WString("again"));
    EXPECT_EQ(Texts(*scratch->TakeNonBlank()), std::vector<std::string>{"again"});
  }
}

// Lines of more than 32 KB in all take four bytes for each start instead of two.
TEST(WStringList, PackedLinesOfMoreThan32KiloBytes) {
  // With "!" and a terminator, 40 lines take 32080, 32880 and 36080 bytes. The limit is 32768, so
  // the lengths fall just below it, just above it and well above it.
  for (const std::size_t length : {800u, 820u, 900u}) {
    WStringList scratch;
    std::vector<std::string> expected;
    for (int i = 0; i < 40; ++i) {
      // Neighbouring lines use different letters and end in "!", so a wrong start or length shows
      // up as a different text.
      expected.push_back(std::string(length, static_cast<char>('a' + i % 26)) + "!");
      scratch.Append(WString(expected.back().c_str()));
    }
    auto packed = scratch.TakeNonBlank();
    EXPECT_EQ(Texts(*packed), expected);
    packed->At(39) = WString("last");
    expected[39] = "last";
    EXPECT_EQ(Texts(*packed), expected);
    // Inserting at the front moves all 40 lines by one, including the replaced last line, which
    // must still be read correctly.
    packed->Insert(0, std::make_unique<WString>("first"));
    expected.insert(expected.begin(), "first");
    EXPECT_EQ(Texts(*packed), expected);
  }
}

// With nothing but blank lines the result is an empty list, not a null pointer, and it accepts new
// lines.
TEST(WStringList, TakeNonBlankOfBlankLinesOnlyIsEmpty) {
  auto scratch = Lines({"", "  ", "\t"});
  auto taken = scratch->TakeNonBlank();
  EXPECT_EQ(taken->Count(), 0);
  taken->Append(WString("later"));
  EXPECT_EQ(Texts(*taken), std::vector<std::string>{"later"});
}

}  // namespace
