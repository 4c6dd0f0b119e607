// The layout of a root block on several threads: the same bytes, and the same printed warnings in
// the same order, as the layout in one pass, wherever the parts are cut. Run under
// ThreadSanitizer, the tests also show that the threads share no count of the tree's strings:
// the trees' tags share their representations, as the reader's do.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>

#include "foundation/Messages.h"
#include "foundation/WString.h"
#include "foundation/WorkPool.h"
#include "unit/writer/WriterTestSupport.h"
#include "writer/ParallelLayout.h"
#include "writer/SaveMemoryWriter.h"

namespace {

using writer_test::MakeBlock;
using writer_test::MakeCode;
using writer_test::MakeIdent;
using writer_test::MakeLinesItem;
using writer_test::MakeQuoted;
using writer_test::MakeRect;

struct Layout {
  std::string bytes;
  std::string printed;
};

Layout LaidOut(const SaveBlock& root, unsigned threads) {
  const WorkPool pool(threads > 1 ? threads - 1 : 0);  // the other threads
  HeldOutput held;
  SaveMemoryWriter writer;
  if (threads == 0)
    WriteRootBlock(root, writer);
  else
    WriteRootBlockOnThreads(root, writer, threads);
  return {std::string(writer.Bytes()), held.Take()};
}

// Every number of threads from one to more than the root has entries lays the root out as one
// pass does.
void ExpectSameOnAnyThreads(const SaveBlock& root) {
  const Layout once = LaidOut(root, 0);
  const unsigned most = static_cast<unsigned>(root.ItemCount() + root.CodeCount()) + 2;
  for (unsigned threads = 1; threads <= most && threads <= 12; ++threads) {
    const Layout parallel = LaidOut(root, threads);
    EXPECT_EQ(parallel.bytes, once.bytes) << threads << " threads";
    EXPECT_EQ(parallel.printed, once.printed) << threads << " threads";
  }
}

// Tags of a tree, each made once: the items that carry one share its representation.
struct Tags {
  WString object{"Object"};
  WString width{"Width"};
  WString unknown{"someTag"};  // not in the vocabulary: written as stored
};

std::unique_ptr<SaveItem> Int(const WString& tag, std::int32_t n) {
  auto item = std::make_unique<SaveItem>(tag);
  item->SetInt(n);
  return item;
}

std::unique_ptr<SaveBlock> Object(const Tags& tags, int n) {
  auto object = std::make_unique<SaveBlock>(tags.object);
  object->SetString(std::make_unique<WString>(n % 3 == 0 ? "WPushButton" : "a \"long\"\tvalue"));
  object->AppendItem(Int(tags.width, n));
  object->AppendItem(Int(tags.unknown, -n));
  auto data = MakeBlock("ComponentData");
  data->AppendItem(MakeQuoted("Caption", ("caption " + std::to_string(n)).c_str()));
  object->AppendItem(std::move(data));
  return object;
}

std::unique_ptr<SaveCode> Handler(int n) {
  const std::string name = "Form::Handler" + std::to_string(n);
  return MakeCode(name.c_str(), {"", "WBool Handler()", "{", "  @x;", "}", ""});
}

// An item without a type: the layout prints a warning for it.
std::unique_ptr<SaveItem> Untyped(int n) {
  return std::make_unique<SaveItem>(("Untyped" + std::to_string(n)).c_str());
}

TEST(ParallelLayout, SameAsOnePassWhereverThePartsAreCut) {
  const Tags tags;
  struct Case {
    const char* what;
    std::unique_ptr<SaveBlock> root;
  };
  std::vector<Case> cases;
  cases.push_back({"an empty root", MakeBlock("Form", "F")});
  {
    auto root = MakeBlock("Form");
    root->AppendItem(Int(tags.width, 1));
    cases.push_back({"one item", std::move(root)});
  }
  {
    auto root = MakeBlock("Form", "BigForm");
    for (int i = 0; i < 9; ++i)
      root->AppendItem(Int(i % 2 == 0 ? tags.width : tags.unknown, i));
    cases.push_back({"items only", std::move(root)});
  }
  {
    auto root = MakeBlock("Form");
    for (int i = 0; i < 7; ++i)
      root->AppendItem(Object(tags, i));
    cases.push_back({"blocks only", std::move(root)});
  }
  {
    auto root = MakeBlock("Form");
    for (int i = 0; i < 5; ++i)
      root->AppendCode(Handler(i));
    cases.push_back({"code blocks only", std::move(root)});
  }
  {
    // One heavy block among light items: some parts are empty.
    auto root = MakeBlock("Form");
    root->AppendItem(Int(tags.width, 0));
    auto heavy = MakeBlock("Object", "heavy");
    for (int i = 0; i < 200; ++i)
      heavy->AppendItem(Object(tags, i));
    root->AppendItem(std::move(heavy));
    root->AppendItem(Int(tags.width, 1));
    root->AppendCode(Handler(0));
    cases.push_back({"one block outweighs the rest", std::move(root)});
  }
  {
    // Line feeds in values, in a tag, in a line list and in code; warnings from several parts.
    auto root = MakeBlock("Form", "with\nline feed");
    root->AppendItem(MakeQuoted("Caption", "two\nlines"));
    root->AppendItem(Untyped(1));
    root->AppendItem(MakeIdent("Ident", "a\nb"));
    root->AppendItem(Int(WString("tag\nwith line feed"), 7));
    root->AppendItem(Object(tags, 1));
    root->AppendItem(Untyped(2));
    root->AppendItem(MakeLinesItem("Comments", {"", "one\n", "two", ""}));
    root->AppendItem(MakeRect("DesignRect", 0, -1, 640, 480));
    auto block = MakeBlock("Object", "x\ny");
    block->AppendItem(Untyped(3));
    root->AppendItem(std::move(block));
    root->AppendCode(MakeCode("Form::A", {"line\nfeed", "@", "\t@at"}));
    root->AppendCode(Handler(2));
    cases.push_back({"line feeds and warnings", std::move(root)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectSameOnAnyThreads(*c.root);
  }
}

// A larger tree of random shapes: long quoted values cut into chunks, deep blocks, pieces that
// outgrow their first room, items before code blocks.
TEST(ParallelLayout, SameAsOnePassOnALargeRandomTree) {
  const Tags tags;
  std::mt19937 random(12345);
  auto root = MakeBlock("Form", "Random");
  for (int i = 0; i < 6000; ++i) {
    switch (random() % 5) {
      case 0:
        root->AppendItem(Int(tags.width, static_cast<std::int32_t>(random())));
        break;
      case 1: {
        std::string text(random() % 1500, 'x');
        for (char& ch : text)
          ch = static_cast<char>(random() % 256);
        root->AppendItem(MakeQuoted("Caption", text.c_str()));
        break;
      }
      case 2: {
        std::unique_ptr<SaveBlock> outer = Object(tags, i);
        SaveBlock* inner = outer.get();
        for (int depth = static_cast<int>(random() % 20); depth > 0; --depth) {
          auto deeper = Object(tags, depth);
          SaveBlock* next = deeper.get();
          inner->AppendItem(std::move(deeper));
          inner = next;
        }
        root->AppendItem(std::move(outer));
        break;
      }
      case 3:
        root->AppendItem(Untyped(i));
        break;
      default:
        root->AppendCode(Handler(i));
        break;
    }
  }
  const Layout once = LaidOut(*root, 0);
  ASSERT_GT(once.bytes.size(), std::size_t{2} << 20);
  for (const unsigned threads : {2u, 3u, 8u, 15u}) {
    const Layout parallel = LaidOut(*root, threads);
    EXPECT_TRUE(parallel.bytes == once.bytes) << threads << " threads";
    EXPECT_EQ(parallel.printed, once.printed) << threads << " threads";
  }
}

}  // namespace
