// The object-list conversion of compound files: the two layouts of the list, the files it
// refuses (left byte for byte as they were), the path rule and the walk over a form's tree.
// Inputs are built and results read by other programs (support/OleWitness.h).
#include "foundation/Messages.h"
#include "migrate/OleSaveFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/Directory.h"
#include "platform/FileSystem.h"
#include "platform/compound/CompoundFile.h"
#include "support/OleWitness.h"
#include "support/TempDir.h"
#include "unit/migrate/PassTrees.h"

namespace {

using pass_trees::Block;
using pass_trees::IntItem;
using pass_trees::TextItem;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

const std::string kE12 = " -- E12: could not convert Ole save file -- ";

OleListFailure FailureOf(const std::string& path) {
  return ConvertOleObjectList(path.c_str()).failure;
}

class OleSaveFiles : public testing::Test {
 protected:
  // A compound file at path (relative to the temporary directory) with the given list bytes
  // (none: no list) beside other streams.
  std::string MakeCompound(const std::string& relative, const std::string* list,
                           const std::string& classIdHex = ole::kOleSaveFileClassHex) {
    const std::string path = dir_ / relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    EXPECT_TRUE(ole::Create(scratch_, path, list, classIdHex)) << path;
    return path;
  }
  std::string MakeCompound(const std::string& relative, const std::string& list) {
    return MakeCompound(relative, &list);
  }

  TempDir dir_;
  TempDir scratch_;
};

TEST_F(OleSaveFiles, ListRewrittenIntoTheNewLayoutOtherStreamsKept) {
  struct Case {
    std::uint32_t count;
    std::uint32_t word;
  };
  // No records: only the header changes. 80 records: the list grows from the mini stream
  // (3848 bytes) into regular sectors (4492 bytes).
  for (const Case& c : {Case{0, 7}, Case{1, 0xFFFFFFFF}, Case{3, 0x01020304}, Case{80, 42}}) {
    SCOPED_TRACE(c.count);
    const std::string path = MakeCompound("list.ole", ole::OldList(c.count, c.word, c.count));
    const auto before = ole::DumpOfListFile(path);

    ASSERT_EQ(FailureOf(path), OleListFailure::None);
    const std::string expected = ole::NewList(c.count, c.word, c.count);
    EXPECT_EQ(expected.size(), 12 + 56 * c.count);
    ole::ExpectListConverted(before, path, expected);

    // Converted once, the list fails the length check: a second run changes nothing.
    const std::string converted = TempDir::Read(path);
    EXPECT_EQ(FailureOf(path), OleListFailure::UnexpectedSize);
    EXPECT_EQ(TempDir::Read(path), converted);
  }
}

TEST_F(OleSaveFiles, RefusedFilesAreLeftAsTheyWere) {
  std::string overflowing;  // a count whose record bytes pass 32 bits
  ole::AppendWord(overflowing, 0xFFFFFFFF);
  ole::AppendWord(overflowing, 0);
  overflowing += ole::Record(0);
  const std::string threeRecords = ole::OldList(3, 9);

  struct Case {
    const char* what;
    std::string list;
    bool hasList;
    std::string classIdHex;
    OleListFailure failure;
  };
  const std::string ours = ole::kOleSaveFileClassHex;
  constexpr OleListFailure kSize = OleListFailure::UnexpectedSize;
  const Case cases[] = {
      // The same GUID with its first field stored big-endian, and one that differs in its last
      // byte.
      {"class bytes in the wrong order", ole::OldList(2, 1), true,
       "f08593f0001100cd978e00805f789515", OleListFailure::AnotherClass},
      {"another class", ole::OldList(2, 1), true, "f09385f01100cd00978e00805f789516",
       OleListFailure::AnotherClass},
      {"no class", ole::OldList(2, 1), true, "", OleListFailure::AnotherClass},
      {"no list", "", false, ours, OleListFailure::NoObjectList},
      {"new layout already", ole::NewList(2, 1), true, ours, kSize},
      {"new layout without records", ole::NewList(0, 1), true, ours, kSize},
      {"truncated records", threeRecords.substr(0, threeRecords.size() - 10), true, ours, kSize},
      {"bytes past the records", threeRecords + "x", true, ours, kSize},
      {"short header", threeRecords.substr(0, 6), true, ours, kSize},
      {"empty list", "", true, ours, kSize},
      {"overflowing count", overflowing, true, ours, kSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path =
        MakeCompound(std::string(c.what) + ".ole", c.hasList ? &c.list : nullptr, c.classIdHex);
    const std::string bytes = TempDir::Read(path);
    EXPECT_EQ(FailureOf(path), c.failure);
    EXPECT_EQ(TempDir::Read(path), bytes);
  }

  EXPECT_EQ(FailureOf(dir_ / "missing.ole"), OleListFailure::NoSuchFile);
  const std::string text = dir_.Write("text.ole", "not a compound file\n");
  EXPECT_EQ(FailureOf(text), OleListFailure::NotACompoundFile);
  EXPECT_EQ(TempDir::Read(text), "not a compound file\n");
  const std::string fifo = dir_ / "fifo.ole";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(FailureOf(fifo), OleListFailure::NotACompoundFile);  // and no wait for a writer
}

// A name that is a symbolic link is refused, even where it leads to a convertible file: the
// link stays, and so does the file it leads to.
TEST_F(OleSaveFiles, SymbolicLinkIsRefused) {
  const std::string target = MakeCompound("elsewhere/list.ole", ole::OldList(2, 5));
  const std::string bytes = TempDir::Read(target);
  const std::string link = dir_ / "form.ole";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(FailureOf(link), OleListFailure::SymbolicLink);
  EXPECT_EQ(std::filesystem::read_symlink(link), target);
  EXPECT_EQ(TempDir::Read(target), bytes);
  EXPECT_EQ(FailureOf(target), OleListFailure::None);  // under its own name it converts
}

TEST_F(OleSaveFiles, FileHeldOpenElsewhereIsRefused) {
  const std::string path = MakeCompound("held.ole", ole::OldList(2, 5));
  const std::string bytes = TempDir::Read(path);
  {
    platform::CompoundFile holder;
    ASSERT_TRUE(holder.Open(path.c_str()));
    EXPECT_EQ(FailureOf(path), OleListFailure::HeldElsewhere);
  }
  EXPECT_EQ(TempDir::Read(path), bytes);
  EXPECT_EQ(FailureOf(path), OleListFailure::None);  // released: now it converts
}

// Every reason has its words; a failed read or commit is told in the system's.
TEST_F(OleSaveFiles, EveryReasonHasItsWords) {
  const struct {
    OleListFailure failure;
    const char* text;
  } cases[] = {
      {OleListFailure::NoSuchFile, "no such file"},
      {OleListFailure::NotACompoundFile, "not a compound file"},
      {OleListFailure::AnotherClass, "another class"},
      {OleListFailure::NoObjectList, "no object list"},
      {OleListFailure::UnexpectedSize, "object list of an unexpected size"},
      {OleListFailure::HeldElsewhere, "held by another program"},
      {OleListFailure::SymbolicLink, "a symbolic link"},
      {OleListFailure::NameLeavesDirectory, "the name leaves the form's directory"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(OleListFailureText(OleListResult{c.failure, 0}), c.text);
  EXPECT_EQ(OleListFailureText(OleListResult{OleListFailure::SystemError, EACCES}),
            "Permission denied");
}

// The compound file's path: the loaded file's with the value as its extension. Lines name that
// path on success and on failure; "%" is printed as it is.
TEST_F(OleSaveFiles, PathRuleAndReportLines) {
  struct Case {
    const char* directory;  // of the loaded file, below the temporary directory
    const char* value;
    const char* compound;  // relative to the temporary directory; null: E12
  };
  const Case cases[] = {
      {"a", "ole", "a/form.ole"},
      {"b", ".ole", "b/form.ole"},  // no doubled dot
      {"c", "", "c/form"},          // no extension at all
      {"d.1", "OLE", "d.1/form.OLE"},
      {"100%s%n", "ole", "100%s%n/form.ole"},
      {"e", "%s%n", "e/form.%s%n"},
      {"f\x1b[2J", "ole", "f\x1b[2J/form.ole"},  // shown as \x1B
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string loaded = dir_ / (std::string(c.directory) + "/form.#vf");
    const std::string path = MakeCompound(c.compound, ole::OldList(1, 1));
    const auto before = ole::DumpOfListFile(path);
    CaptureStderr();
    EXPECT_TRUE(ConvertOleSaveFile(platform::Directory::Working(), WString(loaded.c_str()),
                                   WString(c.value)));
    EXPECT_EQ(GetCapturedStderr(), "O converted " + ShownText(path) + "\n");
    ole::ExpectListConverted(before, path, ole::NewList(1, 1));
  }

  // A missing file: the path that was made, the message and the reason, "%" as it is.
  CaptureStderr();
  EXPECT_FALSE(ConvertOleSaveFile(platform::Directory::Working(),
                                  WString((dir_ / "form.#vf").c_str()), WString("%s%d")));
  EXPECT_EQ(GetCapturedStderr(), dir_ / "form.%s%d" + kE12 + "no such file\n");
}

// A value with a path separator is refused even where a convertible file stands at the path
// it would give.
TEST_F(OleSaveFiles, ValueWithSeparatorOpensNothing) {
  const std::string loaded = dir_ / "form.#vf";
  for (const char* value : {"sub/list.ole", "..\\list.ole", "/list"}) {
    SCOPED_TRACE(value);
    const std::string path = MakeCompound(std::string("form.") + value, ole::OldList(1, 1));
    const std::string bytes = TempDir::Read(path);
    CaptureStderr();
    EXPECT_FALSE(ConvertOleSaveFile(platform::Directory::Working(), WString(loaded.c_str()),
                                    WString(value)));
    EXPECT_EQ(GetCapturedStderr(),
              std::string(value) + kE12 + "the name leaves the form's directory\n");
    EXPECT_EQ(TempDir::Read(path), bytes);
  }
}

std::unique_ptr<SaveBlock> ComponentData(const char* tag,
                                         std::initializer_list<const char*> values) {
  auto data = Block(tag, nullptr);
  for (const char* value : values)
    data->AppendItem(TextItem("OleSaveFile", value));
  return data;
}

// Every level is walked from its last child to its first; tags are found in any letter case.
TEST_F(OleSaveFiles, WalkOrderAndTagsInAnyCase) {
  for (const char* value : {"one", "two", "three", "four", "five"})
    MakeCompound(std::string("form.") + value, ole::OldList(1, 1));
  auto root = Block("Form", "Form1");
  auto first = Block("Object", "WOleControl");
  first->AppendItem(ComponentData("ComponentData", {"one"}));
  auto second = Block("OBJECT", "WOleControl");
  second->AppendItem(ComponentData("componentdata", {"two"}));
  auto data = ComponentData("ComponentData", {"three"});
  data->AppendItem(TextItem("olesavefile", "four", SaveItemType::Ident));
  data->AppendItem(TextItem("OLESAVEFILE", "five"));
  second->AppendItem(std::move(data));
  root->AppendItem(std::move(first));
  root->AppendItem(std::move(second));

  const std::string prefix = "O converted " + dir_ / "form.";
  CaptureStderr();
  EXPECT_TRUE(ConvertOleSaveFiles(platform::Directory::Working(),
                                  WString((dir_ / "form.#vf").c_str()), *root));
  EXPECT_EQ(GetCapturedStderr(), prefix + "five\n" + prefix + "four\n" + prefix + "three\n" +
                                     prefix + "two\n" + prefix + "one\n");
}

// Items outside Object > ComponentData, and Object or ComponentData items that are no blocks
// or empty blocks, are passed over. A value that is no text counts as the empty text.
TEST_F(OleSaveFiles, WalkPassesOverWhatIsNotAnObjectsComponentData) {
  const std::string untouched = MakeCompound("form.ole", ole::OldList(1, 1));
  const std::string noExtension = MakeCompound("form", ole::OldList(1, 1));
  const std::string bytes = TempDir::Read(untouched);

  auto root = Block("Form", "Form1");
  root->AppendItem(TextItem("OleSaveFile", "ole"));
  root->AppendItem(ComponentData("ComponentData", {"ole"}));
  root->AppendItem(TextItem("Object", "ole"));
  root->AppendItem(Block("Object", nullptr));
  auto object = Block("Object", "WOleControl");
  object->AppendItem(TextItem("OleSaveFile", "ole"));
  object->AppendItem(TextItem("ComponentData", "ole"));
  object->AppendItem(Block("ComponentData", nullptr));
  object->AppendItem(ComponentData("Data", {"ole"}));
  auto data = Block("ComponentData", nullptr);
  data->AppendItem(IntItem("OleSaveFile", 3));
  object->AppendItem(std::move(data));
  root->AppendItem(std::move(object));

  CaptureStderr();
  EXPECT_TRUE(ConvertOleSaveFiles(platform::Directory::Working(),
                                  WString((dir_ / "form.#vf").c_str()), *root));
  EXPECT_EQ(GetCapturedStderr(), "O converted " + noExtension + "\n");
  EXPECT_EQ(TempDir::Read(untouched), bytes);

  CaptureStderr();
  EXPECT_TRUE(ConvertOleSaveFiles(platform::Directory::Working(),
                                  WString((dir_ / "form.#vf").c_str()), *Block("Form", "F")));
  EXPECT_EQ(GetCapturedStderr(), "");
}

// The later item fails first; the walk stops there, and the earlier items keep their files.
TEST_F(OleSaveFiles, FirstFailureStopsTheWalk) {
  const std::string earlier = MakeCompound("form.ole", ole::OldList(2, 1));
  const std::string otherObject = MakeCompound("form.obj", ole::OldList(2, 1));
  const std::string earlierBytes = TempDir::Read(earlier);
  const std::string otherObjectBytes = TempDir::Read(otherObject);
  auto root = Block("Form", "Form1");
  auto first = Block("Object", "WOleControl");
  first->AppendItem(ComponentData("ComponentData", {"obj"}));
  auto second = Block("Object", "WOleControl");
  second->AppendItem(ComponentData("ComponentData", {"ole", "missing"}));
  root->AppendItem(std::move(first));
  root->AppendItem(std::move(second));

  CaptureStderr();
  EXPECT_FALSE(ConvertOleSaveFiles(platform::Directory::Working(),
                                   WString((dir_ / "form.#vf").c_str()), *root));
  EXPECT_EQ(GetCapturedStderr(), dir_ / "form.missing" + kE12 + "no such file\n");
  EXPECT_EQ(TempDir::Read(earlier), earlierBytes);
  EXPECT_EQ(TempDir::Read(otherObject), otherObjectBytes);
}

// A form that names both "ole" and "ole~": the backup of form.ole would take the name of the
// other compound file. That one is refused, nothing of either file is lost.
TEST_F(OleSaveFiles, ABackupNameThatTheFormNamesIsRefused) {
  const std::string ole = MakeCompound("form.ole", ole::OldList(2, 1));
  const std::string tilde = MakeCompound("form.ole~", ole::OldList(3, 1));
  const std::string oleBytes = TempDir::Read(ole);
  const std::string tildeBytes = TempDir::Read(tilde);
  auto root = Block("Form", "Form1");
  auto object = Block("Object", "WOleControl");
  object->AppendItem(ComponentData("ComponentData", {"ole", "ole~"}));
  root->AppendItem(std::move(object));

  CaptureStderr();
  EXPECT_FALSE(ConvertOleSaveFiles(platform::Directory::Working(),
                                   WString((dir_ / "form.#vf").c_str()), *root));
  const std::string exists =
      platform::ErrorText(platform::ErrorOf(platform::ErrorKind::AlreadyExists));
  EXPECT_EQ(GetCapturedStderr(),
            "O converted " + tilde + "\n" + dir_ / "form.ole" + kE12 + exists + "\n");
  EXPECT_EQ(TempDir::Read(tilde + "~"), tildeBytes);  // the other file's own backup
  EXPECT_EQ(TempDir::Read(ole), oleBytes);
}

}  // namespace
