/*
 * Checks how a form's events are tied to their handler code: which event data class a handler's
 * parameter receives, and how an Initialize event turns into a Create event. A test builds a small
 * tree with the PassTrees helpers, runs the passes on one event, then reads back the event, the
 * code block's name and lines, and the text printed to stderr. The passes edit the tree in place
 * and report through stderr, so both are compared. The last two tests keep one HandlerIndex
 * through many renames and require it to give the block that a fresh search of the code list would
 * give.
 */
#include "migrate/EventHandlers.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "unit/migrate/PassTrees.h"

using namespace pass_trees;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Runs both event passes in the order the Object walk runs them; returns what they printed.
std::string ConvertEvent(SaveBlock& root, SaveItem& event) {
  // Googletest allows one stderr capture at a time, so each capture must be ended by
  // GetCapturedStderr before the next one starts.
  CaptureStderr();
  // The order matters. Were the Initialize pass first, the event would already read "Create" and
  // the handler "WCreateEventData", and this pass would then print "code not modified for Create
  // event".
  ConvertEventDataClass(root, event);
  ConvertInitializeEvent(root, event);
  return GetCapturedStderr();
}

// The search respects letter case, and an empty searched text counts as not found instead of
// matching at the start.
TEST(ReplaceFirst, ReplacesOnlyTheFirstOccurrenceWithCase) {
  struct Case {
    const char* text;
    const char* searched;
    const char* replacement;
    bool replaced;
    const char* result;
  };
  const Case cases[] = {
      {"aXbXc", "X", "YY", true, "aYYbXc"},
      {"WEventData* e, WEventData* f", "WEventData", "WMouseEventData", true,
       "WMouseEventData* e, WEventData* f"},
      {"end X", "X", "", true, "end "},
      {"X", "X", "Y", true, "Y"},
      {"abc", "x", "y", false, "abc"},
      {"abc", "B", "y", false, "abc"},
      {"ab", "abc", "y", false, "ab"},
      {"abc", "", "y", false, "abc"},
      {"", "a", "y", false, ""},
  };
  for (const Case& c : cases) {
    WString text(c.text);
    EXPECT_EQ(ReplaceFirst(text, c.searched, c.replacement), c.replaced) << c.text;
    // The text is compared for the rows that return false as well, so a search that finds nothing
    // must leave the text as it was.
    EXPECT_STREQ(text.CStr(), c.result) << c.text;
  }
}

TEST(ReplaceFirst, LongTextIsChangedWhole) {
  const std::string head(300, 'a');
  WString text((head + "WEventData tail WEventData").c_str());
  EXPECT_TRUE(ReplaceFirst(text, "WEventData", "WPaintEventData"));
  EXPECT_EQ(std::string(text.CStr()), head + "WPaintEventData tail WEventData");
  // The tail "WPaintEventData tail WEventData" has 15 + 6 + 10 = 31 characters, so the count must
  // grow from 326 to 331 along with the text.
  EXPECT_EQ(text.CharCount(), static_cast<int>(head.size() + 31));
}

TEST(ReplaceFirst, LeavesCopiesSharingTheTextUnchanged) {
  WString text("Form1_Initialize");
  // The copy is taken before the replacement. If ReplaceFirst wrote into a buffer that both
  // strings share, the new name would show up here too.
  const WString before = text;
  EXPECT_TRUE(ReplaceFirst(text, "Initialize", "Create"));
  EXPECT_STREQ(text.CStr(), "Form1_Create");
  EXPECT_STREQ(before.CStr(), "Form1_Initialize");
}

TEST(EventDataClasses, NamesAreUniqueAndTheTableEnds) {
  std::set<std::string> names;
  for (int i = 0; i < kEventDataClassCount; ++i) {
    // A null name must stop the test here, because building the std::string for the set from a
    // null pointer is undefined.
    ASSERT_NE(EventDataClasses[i].eventName, nullptr) << i;
    ASSERT_NE(EventDataClasses[i].className, nullptr) << i;
    // The second member of insert's result is false for a name already in the set. Two rows of one
    // name would make a lookup by name ambiguous.
    EXPECT_TRUE(names.insert(EventDataClasses[i].eventName).second)
        << EventDataClasses[i].eventName;
  }
  // Reads the row just behind the counted ones, so the table needs kEventDataClassCount + 1 rows,
  // the last with a null event name.
  EXPECT_EQ(EventDataClasses[kEventDataClassCount].eventName, nullptr);
}

TEST(EventDataClasses, LookupIsExact) {
  struct Case {
    const char* event;
    const char* className;  // null: not known
  };
  const Case cases[] = {
      {"Activate", "WActivateEventData"},          // first row
      {"ValidateData", "WValidateDataEventData"},  // last row
      {"Click", "WEventData"},
      {"Initialize", "WEventData"},
      {"Create", "WCreateEventData"},
      {"MouseMove", "WMouseEventData"},
      {"EndLabelEdit", "WTreeViewDispEventData"},
      {"QuerySibling", "WPSDialogEventData"},
      {"UpdateExtents", "WExtentsEventData"},
      {"click", nullptr},
      {"CLICK", nullptr},
      {"Click ", nullptr},
      {"", nullptr},
      {"Bogus", nullptr},
  };
  // Every row is found under its own name.
  for (int i = 0; i < kEventDataClassCount; ++i) {
    // This compares pointers and not characters: the lookup has to hand back the class name held
    // in the table row itself.
    EXPECT_EQ(EventDataClassOf(EventDataClasses[i].eventName), EventDataClasses[i].className)
        << EventDataClasses[i].eventName;
  }
  for (const Case& c : cases) {
    const char* found = EventDataClassOf(c.event);
    if (c.className == nullptr) {
      EXPECT_EQ(found, nullptr) << c.event;
    } else {
      ASSERT_NE(found, nullptr) << c.event;
      EXPECT_STREQ(found, c.className) << c.event;
    }
  }
}

TEST(ConvertEventDataClass, ReplacesOnlyTheFirstOccurrenceOfTheHandler) {
  SaveBlock root("Form");
  // This block stands ahead of the handler and holds "WEventData" too; it stays as it is because
  // its name differs from the event's FunctionName.
  SaveCode& other = AddCode(root, "Form1_Paint", {"void f(WEventData* e)"});
  SaveCode& code = AddCode(root, "Form1_MouseMove",
                           {"void Form1::Form1_MouseMove(WObject* source,",
                            "    WEventData* event, WEventData* copy)", "{ WEventData* more; }"});
  auto event = Event("MouseMove", "Form1_MouseMove");

  EXPECT_EQ(ConvertEvent(root, *event), "");
  EXPECT_EQ(Line(code, 0), "void Form1::Form1_MouseMove(WObject* source,");
  EXPECT_EQ(Line(code, 1), "    WMouseEventData* event, WEventData* copy)");
  EXPECT_EQ(Line(code, 2), "{ WEventData* more; }");
  EXPECT_EQ(Line(other, 0), "void f(WEventData* e)");
  // The pass changes neither the event nor the handler's name.
  EXPECT_EQ(Text(*event), "MouseMove");
  EXPECT_EQ(Text(*event->ItemAt(0)), "Form1_MouseMove");
  EXPECT_EQ(Name(code), "Form1_MouseMove");
}

// The class of Click is "WEventData" itself, so the replacement finds its text and yields the same
// line. The "not modified" note is for handlers in which the text is not found.
TEST(ConvertEventDataClass, GenericClassPrintsNothing) {
  SaveBlock root("Form");
  SaveCode& code = AddCode(root, "B_Click", {"void B_Click(WEventData* e)"});
  auto event = Event("Click", "B_Click");
  EXPECT_EQ(ConvertEvent(root, *event), "");
  EXPECT_EQ(Line(code, 0), "void B_Click(WEventData* e)");
}

// An unknown event is reported even though its handler H exists, and a missing handler is reported
// even for Click, whose class would change nothing. The Paint row reaches its handler, but
// "WPaintEventData" does not contain "WEventData", which gives the note. The Initialize pass adds
// no output for these events.
TEST(ConvertEventDataClass, NotesAndErrors) {
  struct Case {
    const char* event;
    const char* functionName;  // null: no "FunctionName" child
    const char* printed;
  };
  const Case cases[] = {
      {"click", "H", "Err: unrecognized event click\n"},
      {"Bogus%s%n", "H", "Err: unrecognized event Bogus%s%n\n"},
      // A name from the file cannot move the cursor or recolour the terminal.
      {"Bogus\x1b[2J\x7f\tx", "H", "Err: unrecognized event Bogus\\x1B[2J\\x7F\tx\n"},
      {"Click", nullptr, "Err: code for event Click not found\n"},
      {"Click", "Missing", "Err: code for event Click not found\n"},
      {"Paint", "P", "Note: code not modified for Paint event\n"},
  };
  for (const Case& c : cases) {
    SaveBlock root("Form");
    // H holds a replaceable "WEventData" in each row, so a pass that went on after an error would
    // show up in this line.
    SaveCode& handler = AddCode(root, "H", {"void H(WEventData* e)"});
    AddCode(root, "P", {"void P(WPaintEventData* e)"});
    auto event = Event(c.event, c.functionName);
    EXPECT_EQ(ConvertEvent(root, *event), c.printed) << c.event;
    EXPECT_EQ(Line(handler, 0), "void H(WEventData* e)") << c.event;
  }
}

TEST(ConvertEventDataClass, ValuesWithoutTextCountAsEmpty) {
  // A number as the handler name is the empty name, which finds a code block without a name.
  SaveBlock root("Form");
  AddCode(root, "Named", {"WEventData"});
  SaveCode& unnamed = AddCode(root, nullptr, {"x", "WEventData y"});
  auto event = Event("KeyDown", nullptr);
  // The number is the first FunctionName, so it decides: the handler name is empty, and the block
  // "Named" from the second FunctionName is not used.
  event->AppendItem(IntItem("FunctionName", 7));
  event->AppendItem(TextItem("FunctionName", "Named"));  // only the first one counts
  EXPECT_EQ(ConvertEvent(root, *event), "");
  EXPECT_EQ(Line(unnamed, 1), "WKeyPressEventData y");

  // An event value that is a number is the empty event name, which is not known.
  auto numbered = std::make_unique<SaveBlock>("Event");
  numbered->SetInt(3);
  EXPECT_EQ(ConvertEvent(root, *numbered), "Err: unrecognized event \n");
}

TEST(ConvertInitializeEvent, BecomesCreate) {
  SaveBlock root("Form");
  SaveCode& code =
      AddCode(root, "Form1_Initialize",
              {"// Form1_Initialize( is called once",
               "void Form1::Form1_Initialize(WObject* source, WEventData* event)", "{", "}"});
  auto event = Event("Initialize", "Form1_Initialize");
  // The value starts as an identifier so that the later type check proves that the conversion
  // makes it a quoted string.
  event->SetType(SaveItemType::Ident);

  EXPECT_EQ(ConvertEvent(root, *event), "Note: Initialize event converted to Create\n");
  EXPECT_EQ(Text(*event), "Create");
  EXPECT_EQ(event->GetType(), SaveItemType::QuotedString);
  EXPECT_EQ(Text(*event->ItemAt(0)), "Form1_Create");
  EXPECT_EQ(Name(code), "Form1_Create");
  // The first line holding "_Initialize(" changes, and the first holding "WEventData" takes
  // the class of the "Create" event.
  EXPECT_EQ(Line(code, 0), "// Form1_Create( is called once");
  EXPECT_EQ(Line(code, 1),
            "void Form1::Form1_Initialize(WObject* source, WCreateEventData* event)");
}

// The names are searched for "Initialize", the code lines for "_Initialize(". In
// "InitializeForm_Initialize" the first search hits the front and gives "CreateForm_Initialize",
// while the second hits the end and gives "InitializeForm_Create(".
TEST(ConvertInitializeEvent, OnlyTheFirstInitializeOfTheNameChanges) {
  SaveBlock root("Form");
  SaveCode& code =
      AddCode(root, "InitializeForm_Initialize", {"void InitializeForm_Initialize(WEventData* e)"});
  auto event = Event("Initialize", "InitializeForm_Initialize");

  EXPECT_EQ(ConvertEvent(root, *event), "Note: Initialize event converted to Create\n");
  EXPECT_EQ(Text(*event->ItemAt(0)), "CreateForm_Initialize");
  EXPECT_EQ(Name(code), "CreateForm_Initialize");
  EXPECT_EQ(Line(code, 0), "void InitializeForm_Create(WCreateEventData* e)");
}

// Both FunctionName values are renamed, but only the block named by the last one, B_Initialize,
// has its name and lines changed. The data class pass differs here: it goes by the first
// FunctionName.
TEST(ConvertInitializeEvent, EveryFunctionNameChangesAndTheLastNamesTheHandler) {
  SaveBlock root("Form");
  SaveCode& first = AddCode(root, "A_Initialize", {"void A_Initialize(WEventData* e)"});
  SaveCode& last = AddCode(root, "B_Initialize", {"void B_Initialize(WEventData* e)"});
  auto event = Event("Initialize", "A_Initialize");
  event->AppendItem(TextItem("FunctionName", "B_Initialize", SaveItemType::Ident));

  CaptureStderr();
  ConvertInitializeEvent(root, *event);
  EXPECT_EQ(GetCapturedStderr(), "Note: Initialize event converted to Create\n");
  EXPECT_EQ(Text(*event->ItemAt(0)), "A_Create");
  EXPECT_EQ(Text(*event->ItemAt(1)), "B_Create");
  // Renaming a FunctionName keeps its value type, unlike the event's own value, which becomes a
  // quoted string.
  EXPECT_EQ(event->ItemAt(1)->GetType(), SaveItemType::Ident);
  EXPECT_EQ(Name(first), "A_Initialize");
  EXPECT_EQ(Line(first, 0), "void A_Initialize(WEventData* e)");
  EXPECT_EQ(Name(last), "B_Create");
  EXPECT_EQ(Line(last, 0), "void B_Create(WCreateEventData* e)");
}

TEST(ConvertInitializeEvent, ChangesMadeBeforeAFailureStay) {
  {
    SaveBlock root("Form");
    AddCode(root, "Other", {"void Other()"});
    auto event = Event("Initialize", "Form1_Initialize");
    // One line comes from each pass. The second still says "Initialize", although the event and
    // its FunctionName end up renamed without a handler.
    EXPECT_EQ(ConvertEvent(root, *event),
              "Err: code for event Initialize not found\n"
              "Err: code for event Initialize not found\n");
    EXPECT_EQ(Text(*event), "Create");
    EXPECT_EQ(Text(*event->ItemAt(0)), "Form1_Create");
  }
  {
    SaveBlock root("Form");
    // The blank before the parenthesis keeps "_Initialize(" from matching. The block is renamed
    // and its data class replaced all the same, and the "not modified" note takes the place of the
    // "converted" one.
    SaveCode& code = AddCode(root, "Form1_Initialize", {"Form1_Initialize (WEventData* e)"});
    auto event = Event("Initialize", "Form1_Initialize");
    CaptureStderr();
    ConvertInitializeEvent(root, *event);
    EXPECT_EQ(GetCapturedStderr(), "Note: code not modified for Initialize event\n");
    EXPECT_EQ(Name(code), "Form1_Create");
    EXPECT_EQ(Line(code, 0), "Form1_Initialize (WCreateEventData* e)");
  }
}

// For a Create event the data class pass does all the work, and the Initialize pass leaves event,
// name and lines alone.
TEST(ConvertInitializeEvent, CreateIsAlreadyConverted) {
  SaveBlock root("Form");
  SaveCode& code = AddCode(root, "Form1_Create", {"void Form1_Create(WEventData* e)"});
  auto event = Event("Create", "Form1_Create");
  EXPECT_EQ(ConvertEvent(root, *event), "");
  EXPECT_EQ(Line(code, 0), "void Form1_Create(WCreateEventData* e)");
  EXPECT_EQ(Text(*event), "Create");
  EXPECT_EQ(Name(code), "Form1_Create");

  // A second run finds no "WEventData" left.
  EXPECT_EQ(ConvertEvent(root, *event), "Note: code not modified for Create event\n");
  EXPECT_EQ(Line(code, 0), "void Form1_Create(WCreateEventData* e)");
}

// One index serves every event of a walk: after a rename, each lookup still finds the first
// code block, in the root's order, that has the name at that moment.
TEST(HandlerIndex, FindsTheFirstCodeBlockOfTheNameAcrossRenames) {
  SaveBlock root("Form");
  SaveCode& first = AddCode(root, "F_Initialize", {"void F_Initialize(WEventData* e)"});
  SaveCode& created = AddCode(root, "F_Create", {"void F_Create(WEventData* e)"});
  SaveCode& second = AddCode(root, "F_Initialize", {"void F_Initialize(WEventData* e) // 2"});
  SaveCode& unnamed = AddCode(root, nullptr, {"WEventData x"});
  HandlerIndex handlers(root);

  // Both passes get the same index for each event, whereas ConvertEvent hands them the root. A
  // rename made by one event must therefore already be in the index when the next event looks up
  // its handler.
  auto run = [&handlers](SaveItem& event) {
    CaptureStderr();
    ConvertEventDataClass(handlers, event);
    ConvertInitializeEvent(handlers, event);
    return GetCapturedStderr();
  };
  auto initialize = Event("Initialize", "F_Initialize");
  EXPECT_EQ(run(*initialize), "Note: Initialize event converted to Create\n");
  EXPECT_EQ(Name(first), "F_Create");
  EXPECT_EQ(handlers.Find("F_Create"), &first);  // ahead of the one that had the name before

  auto create = Event("Create", "F_Create");
  // The lookup now finds the block renamed a moment ago. Its parameter is already
  // "WCreateEventData", hence the note, and the block that was F_Create from the start keeps its
  // "WEventData".
  EXPECT_EQ(run(*create), "Note: code not modified for Create event\n");
  EXPECT_EQ(Line(created, 0), "void F_Create(WEventData* e)");

  // With the first F_Initialize renamed, the same name now leads to the second block of that name.
  auto again = Event("Initialize", "F_Initialize");
  EXPECT_EQ(run(*again), "Note: Initialize event converted to Create\n");
  EXPECT_EQ(Line(second, 0), "void F_Create(WCreateEventData* e) // 2");
  EXPECT_EQ(handlers.Find("F_Initialize"), nullptr);

  auto paint = Event("Paint", nullptr);  // no handler name: the code block without a name
  EXPECT_EQ(run(*paint), "");
  EXPECT_EQ(Line(unnamed, 0), "WPaintEventData x");
}

}  // namespace

// The index against a walk of the code list: blocks that share names, blocks without a name and
// blocks with names of their own (enough to make the index grow), renamed in an order that
// takes blocks from the front, the middle and the end of the blocks sharing a name.
TEST(HandlerIndex, AgreesWithAWalkOfTheCodeList) {
  SaveBlock root("Form");
  std::vector<SaveCode*> codes;
  // The names to look up include the stages a block passes through: "B_InitializeInitialize"
  // becomes "B_CreateInitialize" and then "B_CreateCreate", one replacement for each rename.
  std::vector<std::string> names = {
      "A_Initialize",       "A_Create",       "B_InitializeInitialize",
      "B_CreateInitialize", "B_CreateCreate", "",
      "Initialize"};
  const char* shared[] = {"A_Initialize", "A_Create", "B_InitializeInitialize",
                          nullptr,        "",         "Initialize"};
  for (int i = 0; i < 120; ++i) {
    std::string own = "N" + std::to_string(i) + "_Initialize";
    // Every third block, 40 of the 120, gets a name of its own, and that name is looked up in both
    // its old and its renamed form.
    if (i % 3 == 0) {
      names.push_back(own);
      names.push_back("N" + std::to_string(i) + "_Create");
      codes.push_back(&AddCode(root, own.c_str(), {}));
    } else {
      codes.push_back(&AddCode(root, shared[(i * 7) % 6], {}));
    }
  }
  HandlerIndex handlers(root);
  // The plain search that the index has to match: the first block in the root's order wins, and a
  // block without a name counts as having the empty name.
  auto walk = [&root](const std::string& name) -> SaveCode* {
    for (int i = 0; i < root.CodeCount(); ++i) {
      const WString* own = root.CodeAt(i)->GetName();
      if ((own == nullptr ? std::string() : std::string(own->CStr())) == name)
        return root.CodeAt(i);
    }
    return nullptr;
  };
  auto agree = [&](int step) {
    // Blocks are compared by address, so finding another block of the same name is a failure too.
    for (const std::string& name : names)
      EXPECT_EQ(handlers.Find(WString(name.c_str())), walk(name)) << name << " at step " << step;
  };
  agree(-1);
  unsigned pick = 12345;
  for (int step = 0; step < 200; ++step) {
    // A fixed start value gives the same picks in each run, so a failing step can be repeated;
    // unsigned overflow simply wraps. The low bits of such a sequence repeat quickly, which is why
    // the pick below drops eight of them.
    pick = pick * 1103515245u + 12345u;
    SaveCode& code = *codes[(pick >> 8) % codes.size()];
    const WString* before = code.GetName();
    // The old name is copied before Rename changes it. "(none)" does not contain "Initialize", so
    // for a block without a name the expected result is false.
    const std::string old = before == nullptr ? "(none)" : before->CStr();
    const bool renamed = handlers.Rename(code, "Initialize", "Create");
    EXPECT_EQ(renamed, old.find("Initialize") != std::string::npos) << old;
    // The comparison also runs after a pick that renames nothing, as such a call must leave the
    // index intact.
    agree(step);
  }
}
