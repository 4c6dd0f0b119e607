/*
 * Builds small form trees in memory, runs the migration passes on them, and compares both the
 * changed tree and the exact notes written to stderr. Object conversion, re-tagging and the main
 * form rename are first tested alone; then ConvertFormTree, which does all of it in one call, must
 * give the same tree and the same notes as the passes run in sequence. The passes change a tree in
 * place, so a comparison needs a newly built tree for each side. Each CaptureStderr needs its
 * GetCapturedStderr before the next capture starts, because googletest allows one stderr capture
 * at a time.
 */
#include "migrate/ObjectPasses.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "migrate/TagRenames.h"
#include "unit/migrate/PassTrees.h"

using namespace pass_trees;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// The tags of a block's children, joined by blanks.
std::string Tags(const SaveBlock& block) {
  std::string tags;
  for (int i = 0; i < block.ItemCount(); ++i) {
    if (i > 0)
      tags += ' ';
    tags += block.ItemAt(i)->GetTag().CStr();
  }
  return tags;
}

// Hands the block over to the parent and returns a reference to it, so that a test can go on
// filling it or check it after a pass. The reference stays good while some block of the tree owns
// the child, even if a pass moves it to another parent.
SaveBlock& AddBlock(SaveBlock& parent, std::unique_ptr<SaveBlock> block) {
  // Taken before the move, because the pointer is null afterwards while the block itself stays
  // where it is on the heap.
  SaveBlock& added = *block;
  parent.AppendItem(std::move(block));
  return added;
}

// Needs a block with at least one child: an empty one would ask for index -1.
SaveItem& Last(const SaveBlock& block) {
  return *block.ItemAt(block.ItemCount() - 1);
}

TEST(IsPromotedProperty, IgnoresLetterCaseOnly) {
  for (const char* property : PromotedProperties) {
    std::string text = property;
    // The cast to unsigned char matters because std::tolower is undefined for negative char values
    // other than EOF.
    for (char& ch : text)
      ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(IsPromotedProperty(property)) << property;
    EXPECT_TRUE(IsPromotedProperty(text.c_str())) << text;
  }
  // Near misses: a prefix of SQL, a leading blank, and a listed name with one more character must
  // all fail, so the whole tag has to match and not just a part of it.
  for (const char* tag : {"Caption", "Buddy2", "SQ", " SQL", "", "InPlaceActiveX"}) {
    EXPECT_FALSE(IsPromotedProperty(tag)) << tag;
  }
}

// ComponentData is emptied from its last child to its first, and each match is appended to the
// object. Buddy stands first in the data and so ends up last in the object, while Caption, which
// is not on the list, stays behind.
TEST(PromoteProperties, MovesInReverseOrderWithNotes) {
  SaveBlock object("Object");
  object.AppendItem(TextItem("Name", "Edit1"));
  SaveBlock& data = AddBlock(object, Block("ComponentData", nullptr));
  data.AppendItem(TextItem("Buddy", "Spin1"));
  data.AppendItem(TextItem("Caption", "Hello"));
  data.AppendItem(TextItem("SQL", "select *"));
  data.AppendItem(TextItem("cancel", "x", SaveItemType::Ident));
  data.AppendItem(IntItem("USERMODE", 5));
  data.AppendItem(IntItem("UIDead", 0));
  data.AppendItem(IntItem("MaxLength", -7));

  CaptureStderr();
  PromoteProperties(object, data);
  // The notes print the tag as the item spells it ("cancel", "USERMODE"), not as the list of
  // promoted properties does.
  EXPECT_EQ(GetCapturedStderr(),
            "Note: promoted MaxLength property\n"
            "Note: promoted UIDead property\n"
            "Note: promoted USERMODE property\n"
            "Note: promoted cancel property\n"
            "Note: promoted SQL property\n"
            "Note: promoted Buddy property\n");
  EXPECT_EQ(Tags(data), "Caption");
  EXPECT_EQ(Tags(object), "Name ComponentData MaxLength UIDead USERMODE cancel SQL Buddy");

  // Numbers become their decimal text; text values keep their value and type.
  struct Expected {
    int index;
    SaveItemType type;
    const char* text;
  };
  // Indexes start at 2 because Name and ComponentData keep places 0 and 1. The integer -7 of
  // MaxLength arrives as the quoted string "-7", whereas cancel is already text and stays an
  // Ident.
  const Expected expected[] = {
      {2, SaveItemType::QuotedString, "-7"},       {3, SaveItemType::QuotedString, "0"},
      {4, SaveItemType::QuotedString, "5"},        {5, SaveItemType::Ident, "x"},
      {6, SaveItemType::QuotedString, "select *"}, {7, SaveItemType::QuotedString, "Spin1"},
  };
  for (const Expected& e : expected) {
    EXPECT_EQ(object.ItemAt(e.index)->GetType(), e.type) << e.index;
    EXPECT_EQ(Text(*object.ItemAt(e.index)), e.text) << e.index;
  }
}

TEST(PromoteProperties, MovesTheItemWithItsSubtree) {
  SaveBlock object("Object");
  SaveBlock& data = AddBlock(object, Block("ComponentData", nullptr));
  SaveBlock& sql = AddBlock(data, Block("SQL", nullptr));
  sql.AppendItem(TextItem("Line", "select"));
  // The capture only keeps the note out of the test output; its text is thrown away here.
  CaptureStderr();
  PromoteProperties(object, data);
  GetCapturedStderr();
  ASSERT_EQ(object.ItemCount(), 2);
  // Comparing addresses shows that the very same block was moved and not rebuilt, which is why its
  // child Line is still inside.
  EXPECT_EQ(&Last(object), &sql);
  EXPECT_EQ(Tags(sql), "Line");
}

// Objects are taken from the last to the first, but the events inside one object run forwards:
// Second and Third are reported before First. Handler H has no code block here, yet the message is
// about the event name, so an unknown event is reported without a complaint about its code.
TEST(ConvertObjects, WalksTopLevelObjectsBackwards) {
  SaveBlock root("Form");
  SaveBlock& first = AddBlock(root, Block("Object", "WButton"));
  first.AppendItem(Event("First", "H"));
  SaveBlock& nested = AddBlock(first, Block("Object", "WDialog"));
  nested.AppendItem(Event("Nested", "H"));
  SaveBlock& notObject = AddBlock(root, Block("object", "WDialog"));
  notObject.AppendItem(Event("Lower", "H"));
  SaveBlock& second = AddBlock(root, Block("Object", "WButton"));
  second.AppendItem(Event("Second", "H"));
  second.AppendItem(Event("Third", "H"));

  CaptureStderr();
  // The result is true although three errors were printed: an unrecognized event does not make the
  // pass fail.
  EXPECT_TRUE(ConvertObjects(root));
  EXPECT_EQ(GetCapturedStderr(),
            "Err: unrecognized event Second\n"
            "Err: unrecognized event Third\n"
            "Err: unrecognized event First\n");
  // Neither block gains a WSVisible item or an error for its event, although both have the class
  // WDialog. One is an Object below another Object, the other has the tag in lower case, and
  // conversion takes only root children tagged exactly "Object".
  EXPECT_EQ(Tags(nested), "Event");
  EXPECT_EQ(Tags(notObject), "Event");
}

// Events and ComponentData are handled in the order they have within the object, so the note for
// OK falls between the messages for Paint and Initialize. The promoted item itself goes to the
// end, behind the Click event.
TEST(ConvertObjects, ConvertsEventsAndPromotesInChildOrder) {
  SaveBlock root("Form");
  SaveCode& click = AddCode(root, "B_Click", {"void B_Click(WEventData* e)"});
  SaveCode& init = AddCode(root, "F_Initialize", {"void F_Initialize(WEventData* e)"});
  SaveBlock& object = AddBlock(root, Block("Object", "WForm"));
  object.AppendItem(Event("Paint", "Missing"));
  SaveBlock& data = AddBlock(object, Block("ComponentData", nullptr));
  data.AppendItem(TextItem("OK", "1"));
  data.AppendItem(TextItem("Caption", "c"));
  object.AppendItem(Event("Initialize", "F_Initialize"));
  object.AppendItem(Event("Click", "B_Click"));

  CaptureStderr();
  ConvertObjects(root);
  EXPECT_EQ(GetCapturedStderr(),
            "Err: code for event Paint not found\n"
            "Note: promoted OK property\n"
            "Note: Initialize event converted to Create\n");
  EXPECT_EQ(Tags(object), "Event ComponentData Event Event OK");
  EXPECT_EQ(Tags(data), "Caption");
  // Converting Initialize touches the code block twice: its name changes from F_Initialize to
  // F_Create, and its definition line gets both the new name and the type WCreateEventData. The
  // Click handler keeps its line and produces no note.
  EXPECT_EQ(Name(init), "F_Create");
  EXPECT_EQ(Line(init, 0), "void F_Create(WCreateEventData* e)");
  EXPECT_EQ(Line(click, 0), "void B_Click(WEventData* e)");
}

// The class name has to match exactly, including letter case, and whether it is stored as a quoted
// string or as an Ident makes no difference.
TEST(ConvertObjects, VisibleStyleForExactWindowClassesOnce) {
  struct Case {
    const char* className;  // null: no value
    SaveItemType type;
    bool visible;
  };
  const Case cases[] = {
      {"WModelessDialog", SaveItemType::QuotedString, true},
      {"WDialog", SaveItemType::QuotedString, true},
      {"WMDIParent", SaveItemType::Ident, true},
      {"WMDIChild", SaveItemType::QuotedString, true},
      {"WDialogEx", SaveItemType::QuotedString, false},
      {"wdialog", SaveItemType::QuotedString, false},
      {"Dialog", SaveItemType::QuotedString, false},
      {nullptr, SaveItemType::NoType, false},
  };
  for (const Case& c : cases) {
    const char* label = c.className != nullptr ? c.className : "<none>";
    SaveBlock root("Form");
    SaveBlock& object = AddBlock(root, Block("Object", c.className, c.type));
    SaveBlock& data = AddBlock(object, Block("ComponentData", nullptr));
    data.AppendItem(IntItem("Cancel", 0));

    CaptureStderr();
    ConvertObjects(root);
    ConvertObjects(root);  // a file already at v1.3 is converted again on every run
    // One note for two runs: after the first run Cancel is no longer inside ComponentData, so the
    // second finds nothing to promote. The WSVisible item added by the first run likewise keeps
    // the second from adding another.
    EXPECT_EQ(GetCapturedStderr(), "Note: promoted Cancel property\n") << label;
    // WSVisible comes after Cancel, which shows that the style is added once the object's
    // properties have been promoted.
    EXPECT_EQ(Tags(object), c.visible ? "ComponentData Cancel WSVisible" : "ComponentData Cancel")
        << label;
    if (c.visible) {
      EXPECT_EQ(Last(object).GetType(), SaveItemType::Bool) << label;
      EXPECT_TRUE(Last(object).GetBool()) << label;
    }
  }
}

// A missing class name only rules out the visible style. Events and promotions do not depend on
// it: the KeyDown handler still gets its new parameter type, without a note, and Buddy still
// moves.
TEST(ConvertObjects, ObjectWithoutClassNameIsStillConverted) {
  SaveBlock root("Form");
  SaveCode& code = AddCode(root, "H", {"void H(WEventData* e)"});
  SaveBlock& object = AddBlock(root, Block("Object", nullptr));
  object.AppendItem(Event("KeyDown", "H"));
  AddBlock(object, Block("ComponentData", nullptr)).AppendItem(TextItem("Buddy", "b"));

  CaptureStderr();
  ConvertObjects(root);
  EXPECT_EQ(GetCapturedStderr(), "Note: promoted Buddy property\n");
  EXPECT_EQ(Line(code, 0), "void H(WKeyPressEventData* e)");
  EXPECT_EQ(Tags(object), "Event ComponentData Buddy");
}

// An existing WSVisible is left alone even when its value is 0. It counts only as a direct child
// with this exact spelling, so neither "wsvisible" nor one inside the Inner block stops a new item
// from being appended.
TEST(ConvertObjects, VisibleStyleLooksForTheExactTag) {
  SaveBlock root("Form");
  SaveBlock& kept = AddBlock(root, Block("Object", "WDialog"));
  kept.AppendItem(IntItem("WSVisible", 0));
  kept.AppendItem(TextItem("Name", "d"));
  SaveBlock& added = AddBlock(root, Block("Object", "WDialog"));
  added.AppendItem(IntItem("wsvisible", 0));
  SaveBlock& nested = AddBlock(root, Block("Object", "WDialog"));
  AddBlock(nested, Block("Inner", nullptr)).AppendItem(IntItem("WSVisible", 1));

  ConvertObjects(root);
  EXPECT_EQ(Tags(kept), "WSVisible Name");
  EXPECT_EQ(kept.ItemAt(0)->GetInt(), 0);
  EXPECT_EQ(Tags(added), "wsvisible WSVisible");
  EXPECT_EQ(Tags(nested), "Inner WSVisible");
}

// An item is re-tagged before its children: the note for DDXSTRUCTNAME precedes the one for
// DDXENUMNAME inside that block. Notes show the old tag in upper case however the item spells it.
TEST(RetagItems, RenamesAtEveryDepthInDocumentOrder) {
  SaveBlock root("DDXEnabled");
  root.AppendItem(TextItem("ddxonvalue", "on"));
  SaveBlock& object = AddBlock(root, Block("Object", "WCheckBox"));
  SaveBlock& event = AddBlock(object, Event("Click", "H"));
  event.AppendItem(IntItem("DDXFieldType", 4));
  SaveBlock& data = AddBlock(object, Block("ComponentData", nullptr));
  data.AppendItem(IntItem("DdXeNaBlEd", 0));
  SaveBlock& group = AddBlock(data, Block("DDXStructName", "S"));
  group.AppendItem(TextItem("DDXEnumName", "E", SaveItemType::Ident));
  data.AppendItem(TextItem("FDXCheckedValue", "x"));
  // An old tag with one more letter must stay as it is, because the lookup compares whole tags.
  root.AppendItem(TextItem("DDXStructNameX", "y"));

  CaptureStderr();
  RetagItems(root);
  EXPECT_EQ(GetCapturedStderr(),
            "Note: re-tagged DDXONVALUE to FDXCheckedValue\n"
            "Note: re-tagged DDXFIELDTYPE to FDXFieldType\n"
            "Note: re-tagged DDXENABLED to FDXEnabled\n"
            "Note: re-tagged DDXSTRUCTNAME to FDXStructName\n"
            "Note: re-tagged DDXENUMNAME to FDXEnumName\n");
  // The root keeps its tag although DDXEnabled is an old one: the pass changes what lies below the
  // block it is given, not the block itself.
  EXPECT_EQ(root.GetTag(), "DDXEnabled");
  EXPECT_EQ(Tags(root), "FDXCheckedValue Object DDXStructNameX");
  EXPECT_EQ(Tags(event), "FunctionName FDXFieldType");
  EXPECT_EQ(Tags(data), "FDXEnabled FDXStructName FDXCheckedValue");
  EXPECT_EQ(Tags(group), "FDXEnumName");

  // Numbers become text; other values stay as they were.
  EXPECT_EQ(Text(*event.ItemAt(1)), "4");
  EXPECT_EQ(event.ItemAt(1)->GetType(), SaveItemType::QuotedString);
  EXPECT_EQ(Text(*data.ItemAt(0)), "0");
  EXPECT_EQ(Text(group), "S");
  EXPECT_EQ(group.ItemAt(0)->GetType(), SaveItemType::Ident);
}

// Every row of the renames is found, whatever the letter case of the old tag.
TEST(RetagItems, EveryRenameRowInAnyLetterCase) {
  for (const TagRename& row : TagRenames) {
    std::string lower = row.oldTag;
    std::string upper = row.oldTag;
    for (std::size_t i = 0; i < lower.size(); ++i) {
      lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[i])));
      upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
    }
    SaveBlock root("Form");
    root.AppendItem(IntItem(lower.c_str(), 2));
    // A second item with an "x" after the old tag guards against prefix matches in every row; the
    // single expected note shows that it was passed over.
    root.AppendItem(IntItem((lower + "x").c_str(), 2));
    CaptureStderr();
    RetagItems(root);
    EXPECT_EQ(GetCapturedStderr(), "Note: re-tagged " + upper + " to " + row.newTag + "\n");
    EXPECT_EQ(Tags(root), std::string(row.newTag) + " " + lower + "x");
    EXPECT_EQ(Text(*root.ItemAt(0)), "2");
  }
}

// A promoted or re-tagged number keeps its value: it becomes its decimal text, the sign
// included, for every value a number can hold.
TEST(NumberToText, PromotedAndRetaggedNumbersKeepTheirValue) {
  // The smallest value is written as a subtraction because 2147483648 does not fit into a 32-bit
  // int, and the minus sign would be applied only after that literal.
  const std::int32_t numbers[] = {0, 1, 42, -5, 2147483647, -2147483647 - 1};
  const char* const texts[] = {"0", "1", "42", "-5", "2147483647", "-2147483648"};
  for (std::size_t i = 0; i < std::size(numbers); ++i) {
    SaveBlock object("Object");
    SaveBlock& data = AddBlock(object, Block("ComponentData", nullptr));
    data.AppendItem(IntItem("MaxLength", numbers[i]));
    SaveBlock root("Form");
    root.AppendItem(IntItem("DDXOnValue", numbers[i]));
    CaptureStderr();
    PromoteProperties(object, data);
    RetagItems(root);
    GetCapturedStderr();
    // ComponentData holds place 0 of the object, so the promoted MaxLength is at place 1, while
    // the re-tagged item stays at place 0 of its root.
    for (const SaveItem* item : {object.ItemAt(1), root.ItemAt(0)}) {
      EXPECT_EQ(item->GetType(), SaveItemType::QuotedString) << texts[i];
      EXPECT_EQ(Text(*item), texts[i]);
    }
  }
}

// Here the old tag decides the new value and the old value is dropped: ShowStatusBar becomes
// "StatusBarAtBottom" even though it was 0, and the Ident "no" of statusbarontop becomes the
// quoted "StatusBarAtTop". An item already tagged StatusBar keeps its integer.
TEST(RetagItems, StatusBarPropertiesWithoutNote) {
  SaveBlock root("Form");
  SaveBlock& object = AddBlock(root, Block("Object", "WForm"));
  object.AppendItem(IntItem("ShowStatusBar", 0));
  object.AppendItem(TextItem("statusbarontop", "no", SaveItemType::Ident));
  object.AppendItem(IntItem("StatusBar", 1));

  CaptureStderr();
  RetagItems(root);
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(Tags(object), "StatusBar StatusBar StatusBar");
  EXPECT_EQ(object.ItemAt(0)->GetType(), SaveItemType::QuotedString);
  EXPECT_EQ(Text(*object.ItemAt(0)), "StatusBarAtBottom");
  EXPECT_EQ(object.ItemAt(1)->GetType(), SaveItemType::QuotedString);
  EXPECT_EQ(Text(*object.ItemAt(1)), "StatusBarAtTop");
  EXPECT_EQ(object.ItemAt(2)->GetType(), SaveItemType::Int);
}

// Promotion looks for the old tag, so ConvertObjects has to run before RetagItems. The number
// turns into the text "1" when it is promoted, and the later re-tagging leaves that text alone.
TEST(ObjectPasses, InPlaceActiveIsPromotedThenRetagged) {
  SaveBlock root("Form");
  SaveBlock& object = AddBlock(root, Block("Object", "WOleControl"));
  AddBlock(object, Block("ComponentData", nullptr)).AppendItem(IntItem("InPlaceActive", 1));

  CaptureStderr();
  ConvertObjects(root);
  RetagItems(root);
  EXPECT_EQ(GetCapturedStderr(),
            "Note: promoted InPlaceActive property\n"
            "Note: re-tagged INPLACEACTIVE to AllowInplaceActive\n");
  EXPECT_EQ(Tags(object), "ComponentData AllowInplaceActive");
  EXPECT_EQ(Last(object).GetType(), SaveItemType::QuotedString);
  EXPECT_EQ(Text(Last(object)), "1");
}

// Everything of a tree a pass may change, as text: tags, types and text values at every depth,
// then the code blocks' names and lines.
void DumpItems(const SaveBlock& block, const std::string& indent, std::string& out) {
  // Each level adds one blank of indent, so an item that ends up under the wrong parent changes
  // the dump even if its tag and value are right.
  for (int i = 0; i < block.ItemCount(); ++i) {
    const SaveItem& item = *block.ItemAt(i);
    out += indent + item.GetTag().CStr() + " " + std::to_string(static_cast<int>(item.GetType())) +
           " " + Text(item) + " " + std::to_string(item.GetInt()) + "\n";
    if (const SaveBlock* child = item.AsBlock())
      DumpItems(*child, indent + " ", out);
  }
}

// The root's own tag is not part of the text. Code blocks come out in the order they are stored,
// so two blocks with the same name are still told apart by position and lines.
std::string Dump(const SaveBlock& root) {
  std::string out;
  DumpItems(root, "", out);
  for (int c = 0; c < root.CodeCount(); ++c) {
    out += "code " + Name(*root.CodeAt(c)) + "\n";
    for (int i = 0; i < root.CodeAt(c)->GetLines()->Count(); ++i)
      out += " " + Line(*root.CodeAt(c), i) + "\n";
  }
  return out;
}

// A form where the order of the passes shows: notes of events, promotions and re-taggings in
// several top-level children, an "InplaceActive" to promote before its re-tagging, a promoted
// item that is re-tagged at its new place, old tags outside the Objects and inside Event
// blocks, an Initialize handler found after a later Object renamed a code block, MainForm lines.
std::unique_ptr<SaveBlock> OrderedForm() {
  auto root = std::make_unique<SaveBlock>("Form");
  root->AppendItem(IntItem("ShowStatusBar", 1));
  SaveBlock& first = AddBlock(*root, Block("Object", "WDialog"));
  first.AppendItem(IntItem("DDXOnValue", 3));
  // The same handler is named by the Initialize event of the second Object. That one is converted
  // first, because objects are walked backwards, and by then the code block is called F_Create, so
  // this event finds no code.
  SaveBlock& firstEvent = AddBlock(first, Event("Initialize", "F_Initialize"));
  firstEvent.AppendItem(TextItem("DDXFieldName", "n"));
  SaveBlock& firstData = AddBlock(first, Block("ComponentData", nullptr));
  firstData.AppendItem(IntItem("inplaceactive", 0));
  firstData.AppendItem(IntItem("DDXEnabled", 1));
  firstData.AppendItem(IntItem("SQL", 2));
  AddBlock(first, Event("Bogus", "F_Click"));
  SaveBlock& group = AddBlock(*root, Block("Group", nullptr));
  // This Object lies inside Group and is therefore not converted, but its old tag is still
  // renamed, since re-tagging goes to every depth.
  AddBlock(group, Block("Object", "WMDIChild")).AppendItem(IntItem("DDXGenerateEnum", 0));
  SaveBlock& second = AddBlock(*root, Block("Object", "WMDIChild"));
  AddBlock(second, Event("Initialize", "F_Initialize"));
  AddBlock(second, Event("Click", "F_Click"));
  SaveBlock& secondData = AddBlock(second, Block("ComponentData", nullptr));
  secondData.AppendItem(IntItem("ddxstructname", 5));
  secondData.AppendItem(TextItem("Buddy", "b"));
  root->AppendItem(TextItem("StatusBarOnTop", "x", SaveItemType::Ident));
  AddCode(*root, "F_Initialize", {"WBool F_Initialize( WEventData * e )", "{ MainForm.Show(); }"});
  AddCode(*root, "F_Create", {"x"});
  AddCode(*root, "F_Click", {"WBool F_Click( WEventData * e ) // MainForm MainForm"});
  return root;
}

// Promoted items with subtrees that hold old tags, two "ComponentData" blocks, old tags beside
// the events and inside an Event block.
std::unique_ptr<SaveBlock> PromotedSubtreesForm() {
  auto root = std::make_unique<SaveBlock>("Form");
  SaveBlock& object = AddBlock(*root, Block("Object", "WLabel"));
  object.AppendItem(IntItem("DDXEnabled", 3));
  SaveBlock& data = AddBlock(object, Block("ComponentData", nullptr));
  data.AppendItem(IntItem("InPlaceActive", 7));
  data.AppendItem(IntItem("DDXOnValue", 0));
  // SQL takes ddxfieldtype along to the end of the object, behind the Event block. The note for
  // ddxfieldtype must therefore follow the one for DDXEnumName, although the tag stood before it
  // in the original tree.
  AddBlock(data, Block("SQL", "q")).AppendItem(IntItem("ddxfieldtype", 2));
  data.AppendItem(TextItem("Caption", "c"));
  AddBlock(object, Block("ComponentData", nullptr)).AppendItem(IntItem("cancel", 1));
  AddBlock(object, Event("Click", "F_Click")).AppendItem(IntItem("DDXEnumName", 1));
  AddCode(*root, "F_Click", {"WBool F_Click( WEventData * e )"});
  return root;
}

// Root entries that are not Object blocks (an "Object" item without children, an Object inside
// another block, old tags), and window classes with and without a "WSVisible" item.
std::unique_ptr<SaveBlock> RootEntriesForm() {
  auto root = std::make_unique<SaveBlock>("Form");
  root->AppendItem(TextItem("ShowStatusBar", "x", SaveItemType::Ident));
  AddBlock(AddBlock(*root, Block("Group", nullptr)), Block("Object", "WDialog"))
      .AppendItem(Event("Click", "F_Click"));
  // It has the tag and value of an Object but is a plain item, so a pass has to check that a root
  // child is a block before treating it as one.
  root->AppendItem(TextItem("Object", "WDialog"));
  AddBlock(*root, Block("Object", "WDialog")).AppendItem(IntItem("StatusBarOnTop", 1));
  AddBlock(*root, Block("Object", "WMDIChild")).AppendItem(IntItem("WSVisible", 0));
  AddBlock(*root, Block("Object", "WMDIParent")).AppendItem(Event("Click", "F_Click"));
  root->AppendItem(IntItem("DDXStructName", 1));
  AddCode(*root, "F_Click", {"WBool F_Click( WEventData * e )"});
  return root;
}

// A tree of several thousand entries whose names collide often: a few handler names for many
// events (some of them Initialize events and their renamed names), tags of every rule in any
// letter case at any depth, promoted properties with subtrees, and code lines of every kind.
// Its tags are shared by many items, as the reader shares them: a re-tag changes one item.
std::unique_ptr<SaveBlock> RandomForm(unsigned seed) {
  // A fixed seed makes every call within a build produce the same tree, which the comparison needs
  // since it builds each form twice. Taking remainders of the raw numbers also avoids the standard
  // distributions, whose results differ between libraries.
  std::mt19937 random(seed);
  const auto pick = [&](const std::vector<const char*>& from) {
    return from[random() % from.size()];
  };
  const std::vector<const char*> events = {"Click", "Initialize", "Paint", "Create",
                                           "Bogus", "Timer",      "Scroll"};
  const std::vector<const char*> handlers = {"A_Initialize", "A_Create", "B_Initialize",
                                             "B_Click",      "C",        ""};
  const std::vector<const char*> classes = {"WLabel", "WDialog", "WMDIChild", "WModelessDialog"};
  const std::vector<const char*> tags = {
      "Caption",      "InplaceActive", "INPLACEACTIVE", "InPlaceActive",
      "ddxenabled",   "DDXOnValue",    "ShowStatusBar", "statusbarontop",
      "SQL",          "Cancel",        "Buddy",         "WSVisible",
      "FunctionName", "Event",         "ComponentData", "Width"};
  std::vector<WString> shared;
  for (const char* tag : tags)
    shared.emplace_back(tag);
  auto root = std::make_unique<SaveBlock>("Form");
  // A std::function rather than auto, because the lambda calls itself by name.
  std::function<void(SaveBlock&, int)> fill = [&](SaveBlock& block, int depth) {
    const int count = static_cast<int>(random() % 5);
    for (int i = 0; i < count; ++i) {
      const WString& tag = shared[random() % shared.size()];
      // The depth limit ends the recursion: a block filled at depth 1 can hold blocks filled at
      // depth 2 and 3, and at depth 3 only plain items are made.
      if (depth < 3 && random() % 3 == 0) {
        auto child = std::make_unique<SaveBlock>(tag);
        fill(*child, depth + 1);
        block.AppendItem(std::move(child));
      } else {
        auto item = std::make_unique<SaveItem>(tag);
        if (random() % 2 == 0)
          item->SetInt(static_cast<int>(random() % 3));
        else
          item->SetString(WString(pick(handlers)));
        block.AppendItem(std::move(item));
      }
    }
  };
  for (int i = 0; i < 600; ++i) {
    // About one root entry in eight is some other block. The shared tags do not include "Object",
    // so such an entry is never converted as one, though it may be called Event or ComponentData.
    if (random() % 8 == 0) {
      auto other = std::make_unique<SaveBlock>(shared[random() % shared.size()]);
      fill(*other, 1);
      root->AppendItem(std::move(other));
      continue;
    }
    SaveBlock& object = AddBlock(*root, Block("Object", pick(classes)));
    const int children = static_cast<int>(random() % 6);
    for (int c = 0; c < children; ++c) {
      switch (random() % 3) {
        case 0: {
          SaveBlock& event = AddBlock(object, Event(pick(events), pick(handlers)));
          // About a quarter of the events get an additional FunctionName child, so the passes also
          // meet events that name more than one handler.
          if (random() % 4 == 0)
            event.AppendItem(TextItem("FunctionName", pick(handlers)));
          break;
        }
        case 1:
          fill(AddBlock(object, Block("ComponentData", nullptr)), 1);
          break;
        default:
          // Puts loose items and blocks directly into the object, among them Event, ComponentData
          // and WSVisible entries that were not built in the usual shape.
          fill(object, 2);
      }
    }
  }
  for (int i = 0; i < 400; ++i) {
    // With 400 code blocks and six names, one of them empty, many blocks share a name, so the
    // choice of block for a handler affects the result.
    const char* name = pick(handlers);
    // Kept in a named string because the list below holds only its c_str(), which has to stay
    // valid until AddCode returns.
    std::string definition = std::string("WBool ") + name + "( WEventData * e )";
    AddCode(*root, name,
            {pick({"", "// MainForm", "x"}), definition.c_str(), pick({"WEventData", "{", "}"}),
             pick({"MainForm.Show(); MainForm", "_Initialize(", "y"})});
  }
  return root;
}

TEST(ConvertFormTree, GivesWhatThePassesGiveOneAfterTheOther) {
  // ConvertFormTree must match the separate passes in the order of its notes as well as in the
  // resulting tree, so a change to how it combines them shows up even when the tree comes out
  // equal.
  const std::pair<const char*, std::function<std::unique_ptr<SaveBlock>()>> forms[] = {
      {"ordered", OrderedForm},
      {"promoted subtrees", PromotedSubtreesForm},
      {"root entries", RootEntriesForm},
      {"random 1", [] { return RandomForm(1); }},
      {"random 2", [] { return RandomForm(2); }},
      {"random 3", [] { return RandomForm(3); }},
  };
  for (const auto& [name, make] : forms) {
    for (const bool renameMainForm : {true, false}) {
      std::unique_ptr<SaveBlock> separate = make();
      CaptureStderr();
      ConvertObjects(*separate);
      RetagItems(*separate);
      // The main form rename is optional in ConvertFormTree, so it is left out on this side too
      // when the flag is false.
      if (renameMainForm)
        RenameMainForm(*separate);
      const std::string separateNotes = GetCapturedStderr();

      std::unique_ptr<SaveBlock> fused = make();
      CaptureStderr();
      ConvertFormTree(*fused, renameMainForm);
      EXPECT_EQ(GetCapturedStderr(), separateNotes) << name << ", " << renameMainForm;
      EXPECT_EQ(Dump(*fused), Dump(*separate)) << name << ", " << renameMainForm;
    }
  }
  // The fixture reaches the cases it was made for.
  std::unique_ptr<SaveBlock> form = OrderedForm();
  CaptureStderr();
  ConvertFormTree(*form, true);
  // Conversion notes come first, from the last Object to the first, then the re-tag notes from top
  // to bottom. Both "not found" lines belong to the single Initialize event of the first Object.
  // The inplaceactive item is promoted under its old tag and re-tagged later, after DDXEnabled,
  // because it now stands at the end of the object.
  EXPECT_EQ(GetCapturedStderr(),
            "Note: Initialize event converted to Create\n"
            "Note: promoted Buddy property\n"
            "Err: code for event Initialize not found\n"
            "Err: code for event Initialize not found\n"
            "Note: promoted SQL property\n"
            "Note: promoted inplaceactive property\n"
            "Err: unrecognized event Bogus\n"
            "Note: re-tagged DDXONVALUE to FDXCheckedValue\n"
            "Note: re-tagged DDXFIELDNAME to FDXFieldName\n"
            "Note: re-tagged DDXENABLED to FDXEnabled\n"
            "Note: re-tagged INPLACEACTIVE to AllowInplaceActive\n"
            "Note: re-tagged DDXGENERATEENUM to FDXGenerateEnum\n"
            "Note: re-tagged DDXSTRUCTNAME to FDXStructName\n");
  // Place 1 is the first Object, since the ShowStatusBar item holds place 0.
  EXPECT_EQ(Tags(*form->ItemAt(1)->AsBlock()),
            "FDXCheckedValue Event ComponentData Event SQL AllowInplaceActive WSVisible");
}

// The match is a plain, case-sensitive search inside the line: "xMainFormy" is changed and
// "mainform" is not. Only the first hit in a line gets the two underscores, so the second MainForm
// of the first line stays.
TEST(RenameMainForm, InsertsBeforeTheFirstMainFormOfEveryLine) {
  SaveBlock root("Form");
  SaveCode& first = AddCode(root, "a", {"MainForm x MainForm", "no main form", "mainform"});
  SaveCode& second = AddCode(root, "b", {"p = __MainForm;", "xMainFormy"});
  AddCode(root, "empty", {});
  root.AppendCode(std::make_unique<SaveCode>());  // no lines at all

  EXPECT_TRUE(RenameMainForm(root));
  EXPECT_EQ(Line(first, 0), "__MainForm x MainForm");
  EXPECT_EQ(Line(first, 1), "no main form");
  EXPECT_EQ(Line(first, 2), "mainform");
  // A name that already has the prefix gets another one, so unlike ConvertObjects this pass
  // changes its own output when it is run again.
  EXPECT_EQ(Line(second, 0), "p = ____MainForm;");
  EXPECT_EQ(Line(second, 1), "x__MainFormy");
}

}  // namespace
