// The passes of a form's tree on several threads: the same tree (as written) and the same printed
// notes in the same order as on one thread, for trees made to meet each way the steps found
// ahead could go stale. Run under ThreadSanitizer, the tests also show that the threads only read
// the tree: the random tree's tags and names share their representations, as the reader's do.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/Messages.h"
#include "foundation/WorkPool.h"
#include "migrate/ObjectPasses.h"
#include "unit/migrate/PassTrees.h"
#include "writer/SaveMemoryWriter.h"
#include "writer/SaveWriter.h"

using namespace pass_trees;

namespace {

// What one conversion leaves behind, as plain text: the written tree and the printed notes. Two
// runs agree when both strings are equal, so the order of the notes counts as well.
struct Converted {
  std::string tree;
  std::string printed;
};

Converted ConvertedOn(const std::function<std::unique_ptr<SaveBlock>()>& make, unsigned threads,
                      bool renameMainForm) {
  // The conversion changes the tree in place, so each run needs a new one from make.
  std::unique_ptr<SaveBlock> root = make();
  // The calling thread is one of the threads, so one thread means a pool of zero. The count must
  // be at least 1, since 0 - 1 would wrap to a huge unsigned number.
  const WorkPool pool(threads - 1);  // the other threads
  // Has to exist before the conversion starts, so that the notes are held from the first one on;
  // Take hands them over at the end.
  HeldOutput held;
  ConvertFormTree(*root, renameMainForm, threads);
  SaveMemoryWriter writer;
  WriteRootBlock(*root, writer);
  return {std::string(writer.Bytes()), held.Take()};
}

// The run on one thread is the reference for the runs on 2 to 12 threads. With both values of
// renameMainForm that makes 2 * (1 + 11) = 24 conversions for a tree, and make must build the same
// tree each time or the comparison means nothing.
void ExpectSameOnThreads(const std::function<std::unique_ptr<SaveBlock>()>& make,
                         const std::string& name) {
  for (const bool renameMainForm : {true, false}) {
    const Converted once = ConvertedOn(make, 1, renameMainForm);
    for (unsigned threads = 2; threads <= 12; ++threads) {
      const Converted parallel = ConvertedOn(make, threads, renameMainForm);
      EXPECT_EQ(parallel.tree, once.tree) << name << ", " << threads << " threads";
      EXPECT_EQ(parallel.printed, once.printed) << name << ", " << threads << " threads";
    }
  }
}

SaveBlock& AddBlock(SaveBlock& parent, std::unique_ptr<SaveBlock> block) {
  // The reference is taken before the move empties the pointer. Moving a unique_ptr leaves the
  // block where it is, so the reference holds for as long as the parent owns the block.
  SaveBlock& added = *block;
  parent.AppendItem(std::move(block));
  return added;
}

std::unique_ptr<SaveBlock> Form() {
  return Block("Form", "F");
}

// An object with one event of each name, naming the handler given with it.
SaveBlock& AddObject(SaveBlock& root, const char* className,
                     std::initializer_list<std::pair<const char*, const char*>> events) {
  SaveBlock& object = AddBlock(root, Block("Object", className));
  for (const auto& [event, handler] : events)
    AddBlock(object, Event(event, handler));
  // Returned so that a case can add further children behind the events.
  return object;
}

struct Case {
  const char* name;
  // A function and not a finished tree, because each conversion uses up the tree it is given.
  std::function<std::unique_ptr<SaveBlock>()> make;
  // Searched for as a part of the notes from one thread. An empty text is found in any output, so
  // it checks nothing.
  const char* shows;  // a line the case is made to print (empty: none in particular)
};

// The walk goes from the root's last child to its first: in each tree the objects that come
// first in the walk stand last.
const Case kCases[] = {
    {"two handlers of one name, the first renamed",
     [] {
       // The Initialize event is walked first and renames the first block to F_Create. Click must
       // then get the second block, although a lookup made before the walk would have given the
       // first.
       auto root = Form();
       AddObject(*root, "WLabel", {{"Click", "F_Initialize"}});
       AddObject(*root, "WLabel", {{"Initialize", "F_Initialize"}});
       AddCode(*root, "F_Initialize", {"WBool F_Initialize( WEventData * e )"});
       AddCode(*root, "F_Initialize", {"WBool F_Initialize( WEventData * e ) // second"});
       return root;
     },
     "Note: Initialize event converted to Create\n"},
    {"a rename gives a name an event looks up later",
     [] {
       // Once renamed, the first block stands ahead of the one that was F_Create all along, so
       // DoubleClick has to go to the renamed block. That block's second line keeps a "WEventData"
       // for it, since the Initialize event uses up the one in the first line.
       auto root = Form();
       AddObject(*root, "WLabel", {{"DoubleClick", "F_Create"}});
       AddObject(*root, "WLabel", {{"Initialize", "F_Initialize"}});
       AddCode(*root, "F_Initialize", {"WBool F_Initialize( WEventData * e )", "WEventData"});
       AddCode(*root, "F_Create", {"WBool F_Create( WEventData * e )"});
       return root;
     },
     ""},
    {"a rename gives a name no block had",
     [] {
       // At the start no block is called F_Create, so a lookup made ahead finds nothing. After the
       // rename Paint does find the block, and turns its second line into "WPaintEventData".
       auto root = Form();
       AddObject(*root, "WLabel", {{"Paint", "F_Create"}});
       AddObject(*root, "WLabel", {{"Initialize", "F_Initialize"}});
       AddCode(*root, "F_Initialize", {"WBool F_Initialize( WEventData * e )", "WEventData"});
       return root;
     },
     ""},
    {"an event whose handler was renamed earlier",
     [] {
       // The last object renames the only block, so the first object's events look for a name that
       // is gone. An early lookup would still have found the block and missed the error.
       auto root = Form();
       AddObject(*root, "WLabel", {{"Click", "F_Initialize"}, {"Initialize", "F_Initialize"}});
       AddObject(*root, "WLabel", {{"Initialize", "F_Initialize"}});
       AddCode(*root, "F_Initialize", {"WBool F_Initialize( WEventData * e )"});
       return root;
     },
     "Err: code for event Click not found\n"},
    {"shared handlers",
     [] {
       // Three events compete for a single "WEventData". DoubleClick comes first in the walk and
       // takes it, which leaves Click with the note.
       auto root = Form();
       AddObject(*root, "WLabel", {{"Click", "F_Click"}, {"Paint", "F_Click"}});
       AddObject(*root, "WLabel", {{"DoubleClick", "F_Click"}});
       AddCode(*root, "F_Click", {"WBool F_Click( WEventData * e )"});
       return root;
     },
     "Note: code not modified for Click event\n"},
    {"Initialize events without handler, plain or unnamed",
     [] {
       auto root = Form();
       SaveBlock& object = AddObject(*root, "WLabel", {{"Initialize", nullptr}});
       // A plain item and not a block, so it has the tag and text of an Initialize event but
       // cannot hold a FunctionName.
       object.AppendItem(TextItem("Event", "Initialize"));
       AddObject(*root, "WLabel", {{"Initialize", "F_None"}, {"Bogus", "F_Click"}});
       // The expected text has these two errors in the order given here: the events of one object
       // go from first to last, while the objects go from last to first.
       AddObject(*root, "WLabel", {{"Bogus\x1b[31m", "F_Click"}, {"\x01", nullptr}});
       AddCode(*root, nullptr, {"WBool _Initialize( WEventData * e )"});
       return root;
     },
     "Err: unrecognized event Bogus\\x1B[31m\nErr: unrecognized event \\x01\n"},
    {"Initialize events of several FunctionName values, the handler named by the last",
     [] {
       auto root = Form();
       SaveBlock& object = AddObject(*root, "WLabel", {});
       AddBlock(object, Event("Initialize", "F_Initialize"))
           .AppendItem(TextItem("FunctionName", "G_Initialize", SaveItemType::Ident));
       // The last is no text: the handler is the code block without a name.
       AddBlock(object, Event("Initialize", "H_Initialize")).AppendItem(IntItem("FunctionName", 3));
       // Walked before the object above, so G_Initialize has not been renamed yet and G_Create is
       // still unknown. A result that took the later rename into account would be wrong.
       AddObject(*root, "WLabel", {{"Click", "G_Create"}});
       AddCode(*root, "F_Initialize", {"WBool F_Initialize( WEventData * e )"});
       AddCode(*root, "G_Initialize", {"WBool G_Initialize( WEventData * e )"});
       AddCode(*root, nullptr, {"WBool _Initialize( WEventData * e )"});
       return root;
     },
     "Note: Initialize event converted to Create\n"},
    {"promoted InPlaceActive re-tagged, numbers turned into text",
     [] {
       auto root = Form();
       SaveBlock& object = AddObject(*root, "WLabel", {});
       object.AppendItem(IntItem("DDXEnabled", 3));
       SaveBlock& data = AddBlock(object, Block("ComponentData", nullptr));
       // The note gives the old tag in capitals, so "InPlaceActive" is printed as "INPLACEACTIVE"
       // however the item spells it.
       data.AppendItem(IntItem("InPlaceActive", 7));
       data.AppendItem(IntItem("DDXOnValue", 0));
       // Puts a tag in small letters inside a block that is itself inside the ComponentData, so
       // the rules have to reach below its direct children.
       AddBlock(data, Block("SQL", "q")).AppendItem(IntItem("ddxfieldtype", 2));
       data.AppendItem(TextItem("Caption", "c"));
       AddBlock(object, Block("ComponentData", nullptr)).AppendItem(IntItem("cancel", 1));
       AddBlock(object, Event("Click", "F_Click")).AppendItem(IntItem("DDXEnumName", 1));
       AddCode(*root, "F_Click", {"WBool F_Click( WEventData * e )"});
       return root;
     },
     "Note: re-tagged INPLACEACTIVE to AllowInplaceActive\n"},
    {"status-bar rules, visible styles, root items that are not objects",
     [] {
       auto root = Form();
       root->AppendItem(TextItem("ShowStatusBar", "x", SaveItemType::Ident));
       // The object below sits inside a group and is no direct child of the root; the plain item
       // tagged "Object" that follows is a direct child but no block.
       SaveBlock& group = AddBlock(*root, Block("Group", nullptr));
       AddObject(group, "WDialog", {{"Click", "F_Click"}});
       root->AppendItem(TextItem("Object", "WDialog"));
       AddObject(*root, "WDialog", {}).AppendItem(IntItem("StatusBarOnTop", 1));
       AddObject(*root, "WMDIChild", {}).AppendItem(IntItem("WSVisible", 0));
       AddObject(*root, "WModelessDialog", {});
       AddObject(*root, "WMDIParent", {{"Click", "F_Click"}});
       // The expected note comes from this item, which shows that plain items directly under the
       // root are re-tagged as well.
       root->AppendItem(IntItem("DDXStructName", 1));
       AddCode(*root, "F_Click", {"WBool F_Click( WEventData * e )"});
       return root;
     },
     "Note: re-tagged DDXSTRUCTNAME to FDXStructName\n"},
    {"MainForm lines",
     [] {
       auto root = Form();
       AddObject(*root, "WLabel", {{"Click", "F_Click"}});
       // The word stands at the end of a line, alone on a line and, in the next block, twice on
       // one line; the last block has no lines at all.
       AddCode(*root, "F_Click", {"WBool F_Click( WEventData * e ) // MainForm", "x", "MainForm"});
       AddCode(*root, "G", {"MainForm MainForm"});
       AddCode(*root, "H", {});
       return root;
     },
     ""},
    {"empty root", [] { return Form(); }, ""},
};

TEST(ConvertFormTreeOnThreads, GivesTheOneThreadResultForEachCase) {
  for (const Case& crafted : kCases) {
    ExpectSameOnThreads(crafted.make, crafted.name);
    // Makes sure that the case still reaches the situation it was built for. Equal results alone
    // would also come from a tree in which nothing happens.
    EXPECT_NE(ConvertedOn(crafted.make, 1, true).printed.find(crafted.shows), std::string::npos)
        << crafted.name;
  }
}

// A tree of several thousand entries whose names collide often: a few handler names for many
// events (some of them Initialize events and their renamed names), tags of every rule in any
// letter case at any depth, promoted properties with subtrees, and code lines of every kind.
std::unique_ptr<SaveBlock> RandomForm(unsigned seed) {
  // The same seed gives the same numbers, so repeated calls build equal trees, as
  // ExpectSameOnThreads requires.
  std::mt19937 random(seed);
  const auto pick = [&](const std::vector<const char*>& from) {
    // The list must not be empty, because the remainder by a size of zero is undefined.
    return from[random() % from.size()];
  };
  const std::vector<const char*> events = {"Click", "Initialize", "Paint", "Create",
                                           "Bogus", "Timer",      "Scroll"};
  // A_Create is the name A_Initialize gets when renamed, so renamed blocks join others already so
  // called, while B_Create exists only after a rename.
  const std::vector<const char*> handlers = {"A_Initialize", "A_Create", "B_Initialize",
                                             "B_Click",      "C",        ""};
  const std::vector<const char*> classes = {"WLabel", "WDialog", "WMDIChild", "WModelessDialog"};
  const std::vector<const char*> tags = {
      "Caption",      "InplaceActive", "INPLACEACTIVE", "InPlaceActive",
      "ddxenabled",   "DDXOnValue",    "ShowStatusBar", "statusbarontop",
      "SQL",          "Cancel",        "Buddy",         "WSVisible",
      "FunctionName", "Event",         "ComponentData", "Width"};
  // The tags and names each made once, as the reader shares them.
  std::vector<WString> shared;
  for (const char* tag : tags)
    shared.emplace_back(tag);
  auto root = Form();
  // A std::function, because the lambda calls itself by name. Each call adds 0 to 4 children.
  std::function<void(SaveBlock&, int)> fill = [&](SaveBlock& block, int depth) {
    const int count = static_cast<int>(random() % 5);
    for (int i = 0; i < count; ++i) {
      const WString& tag = shared[random() % shared.size()];
      // The depth limit ends the recursion: at depth 3 only plain items are added. A start at
      // depth 1 allows two further levels of blocks, a start at depth 2 one.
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
    // About one root child in eight is a block with a tag from the list, which does not contain
    // "Object", so non-objects are mixed in among the objects.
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
          // About a quarter of the events get a second FunctionName, which makes the first and the
          // last name differ in many of them.
          if (random() % 4 == 0)
            event.AppendItem(TextItem("FunctionName", pick(handlers)));
          break;
        }
        case 1:
          fill(AddBlock(object, Block("ComponentData", nullptr)), 1);
          break;
        default:
          fill(object, 2);
      }
    }
  }
  // 400 blocks share six names, roughly 67 to a name, so nearly every lookup depends on which
  // block comes first and on the renames made before it.
  for (int i = 0; i < 400; ++i) {
    const char* name = pick(handlers);
    // Kept in a variable of its own so that the pointer from c_str stays valid throughout the
    // AddCode call.
    std::string definition = std::string("WBool ") + name + "( WEventData * e )";
    AddCode(*root, name,
            {pick({"", "// MainForm", "x"}), definition.c_str(), pick({"WEventData", "{", "}"}),
             pick({"MainForm.Show(); MainForm", "_Initialize(", "y"})});
  }
  return root;
}

TEST(ConvertFormTreeOnThreads, GivesTheOneThreadResultForARandomTree) {
  // The seed is captured by value and the whole tree is built again for each run; three seeds make
  // 72 conversions.
  for (const unsigned seed : {1u, 2u, 3u})
    ExpectSameOnThreads([seed] { return RandomForm(seed); }, "seed " + std::to_string(seed));
}

}  // namespace
