#include "migrate/ObjectPasses.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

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

SaveBlock& AddBlock(SaveBlock& parent, std::unique_ptr<SaveBlock> block) {
  SaveBlock& added = *block;
  parent.AppendItem(std::move(block));
  return added;
}

SaveItem& Last(const SaveBlock& block) {
  return *block.ItemAt(block.ItemCount() - 1);
}

TEST(IsPromotedProperty, IgnoresLetterCaseOnly) {
  for (const char* property : PromotedProperties) {
    std::string text = property;
    for (char& ch : text)
      ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(IsPromotedProperty(property)) << property;
    EXPECT_TRUE(IsPromotedProperty(text.c_str())) << text;
  }
  for (const char* tag : {"Caption", "Buddy2", "SQ", " SQL", "", "InPlaceActiveX"}) {
    EXPECT_FALSE(IsPromotedProperty(tag)) << tag;
  }
}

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
  EXPECT_EQ(GetCapturedStderr(),
            "Note: promoted MaxLength property\n"
            "Note: promoted UIDead property\n"
            "Note: promoted USERMODE property\n"
            "Note: promoted cancel property\n"
            "Note: promoted SQL property\n"
            "Note: promoted Buddy property\n");
  EXPECT_EQ(Tags(data), "Caption");
  EXPECT_EQ(Tags(object), "Name ComponentData MaxLength UIDead USERMODE cancel SQL Buddy");

  // Numbers become the text "1" or "0"; text values keep their value and type.
  struct Expected {
    int index;
    SaveItemType type;
    const char* text;
  };
  const Expected expected[] = {
      {2, SaveItemType::QuotedString, "1"},        {3, SaveItemType::QuotedString, "0"},
      {4, SaveItemType::QuotedString, "1"},        {5, SaveItemType::Ident, "x"},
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
  CaptureStderr();
  PromoteProperties(object, data);
  GetCapturedStderr();
  ASSERT_EQ(object.ItemCount(), 2);
  EXPECT_EQ(&Last(object), &sql);
  EXPECT_EQ(Tags(sql), "Line");
}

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
  EXPECT_TRUE(ConvertObjects(root));
  EXPECT_EQ(GetCapturedStderr(),
            "Err: unrecognized event Second\n"
            "Err: unrecognized event Third\n"
            "Err: unrecognized event First\n");
  EXPECT_EQ(Tags(nested), "Event");
  EXPECT_EQ(Tags(notObject), "Event");
}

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
  EXPECT_EQ(Name(init), "F_Create");
  EXPECT_EQ(Line(init, 0), "void F_Create(WCreateEventData* e)");
  EXPECT_EQ(Line(click, 0), "void B_Click(WEventData* e)");
}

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
    EXPECT_EQ(GetCapturedStderr(), "Note: promoted Cancel property\n") << label;
    EXPECT_EQ(Tags(object), c.visible ? "ComponentData Cancel WSVisible" : "ComponentData Cancel")
        << label;
    if (c.visible) {
      EXPECT_EQ(Last(object).GetType(), SaveItemType::Bool) << label;
      EXPECT_TRUE(Last(object).GetBool()) << label;
    }
  }
}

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
  root.AppendItem(TextItem("DDXStructNameX", "y"));

  CaptureStderr();
  RetagItems(root);
  EXPECT_EQ(GetCapturedStderr(),
            "Note: re-tagged DDXONVALUE to FDXCheckedValue\n"
            "Note: re-tagged DDXFIELDTYPE to FDXFieldType\n"
            "Note: re-tagged DDXENABLED to FDXEnabled\n"
            "Note: re-tagged DDXSTRUCTNAME to FDXStructName\n"
            "Note: re-tagged DDXENUMNAME to FDXEnumName\n");
  EXPECT_EQ(root.GetTag(), "DDXEnabled");
  EXPECT_EQ(Tags(root), "FDXCheckedValue Object DDXStructNameX");
  EXPECT_EQ(Tags(event), "FunctionName FDXFieldType");
  EXPECT_EQ(Tags(data), "FDXEnabled FDXStructName FDXCheckedValue");
  EXPECT_EQ(Tags(group), "FDXEnumName");

  // Numbers become text; other values stay as they were.
  EXPECT_EQ(Text(*event.ItemAt(1)), "1");
  EXPECT_EQ(event.ItemAt(1)->GetType(), SaveItemType::QuotedString);
  EXPECT_EQ(Text(*data.ItemAt(0)), "0");
  EXPECT_EQ(Text(group), "S");
  EXPECT_EQ(group.ItemAt(0)->GetType(), SaveItemType::Ident);
}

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
  EXPECT_EQ(Line(second, 0), "p = ____MainForm;");
  EXPECT_EQ(Line(second, 1), "x__MainFormy");
}

}  // namespace
