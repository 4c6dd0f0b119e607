// Hostile and odd input: garbage and truncated files, over-long first lines, zero bytes and
// Ctrl-Z anywhere, huge lines and deep nesting, odd names, deep trees, link cycles, FIFOs and
// sockets, compound-file names that leave the directory, damaged compound files. Each gives its
// lines, ends without crashing or hanging, in a bounded address space, and every original stays
// under its name or a backup name; nothing outside the tree changes. (scripts/hostile-input.sh runs
// the big versions: a 100 MB line, a million nested blocks, a 10,000-deep tree.)
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

#include "e2e/ReliabilitySupport.h"
#include "support/OleWitness.h"

namespace {

using e2e::Project;
using Lines = std::vector<std::string>;

using e2e::kNote;
const std::string kE12 = " -- E12: could not convert Ole save file -- ";
const std::string kLeaves = "the name leaves the form's directory";
const std::string kRetagged = "Note: re-tagged DDXENABLED to FDXEnabled";
const std::string kA79(79, 'A');

struct BoundedRun {
  e2e::RunResult result;
  bool finished = false;  // false: still running after the time limit (then killed)
};

// The address space a run may take: 1 GB for what the input makes it hold, and room for what
// its threads reserve without using it, which grows with the processors (a worker for each,
// with a heap arena of 64 MB and, with its beta chains and its finishing thread, up to four
// stacks of 8 MB). A run that needs more fails its allocation and ends by a signal, which the
// rows see. The sanitizers reserve far more address space than they use, so under them no
// limit is set (their builds still catch a crash or a hang).
rlim_t AddressSpace() {
#if defined(__SANITIZE_ADDRESS__)
  return RLIM_INFINITY;
#else
  constexpr rlim_t kForTheInput = rlim_t{1} << 30;
  constexpr rlim_t kForEachProcessor = rlim_t{128} << 20;
  const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
  return kForTheInput + kForEachProcessor * static_cast<rlim_t>(processors > 0 ? processors : 1);
#endif
}

// Runs cvnvf with the arguments in the project's root, its standard input empty, its address
// space bounded, at most limit long.
BoundedRun RunBounded(const Project& project, const TempDir& scratch,
                      const std::vector<std::string>& arguments,
                      std::chrono::seconds limit = std::chrono::seconds(60)) {
  const std::string errPath = scratch / "stderr";
  const rlim_t addressSpace = AddressSpace();
  const pid_t child = ::fork();
  if (child == 0) {
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int null = ::open("/dev/null", O_RDWR);
    if (err < 0 || null < 0 || ::dup2(err, 2) < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 0) < 0)
      ::_exit(200);
    if (::chdir(project.Root().c_str()) != 0)
      ::_exit(201);
    const rlimit space{addressSpace, addressSpace};
    if (::setrlimit(RLIMIT_AS, &space) != 0)
      ::_exit(202);
    e2e::ExecBinary(arguments);
  }
  BoundedRun run;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) {
      run.finished = true;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  run.result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  run.result.err = TempDir::Read(errPath);
  return run;
}

// The project of one row, remembering every file it was given and every file outside the tree.
class Tree {
 public:
  Tree(const Project& project, const TempDir& outside) : project_(project), outside_(outside) {}

  void Write(const std::string& relative, const std::string& bytes) {
    project_.Write(relative, bytes);
    originals_[relative] = bytes;
  }
  // A file outside the tree; its path.
  std::string WriteOutside(const std::string& name, const std::string& bytes) {
    outsideFiles_[outside_ / name] = bytes;
    return outside_.Write(name, bytes);
  }
  void RememberOutside(const std::string& path) { outsideFiles_[path] = TempDir::Read(path); }
  void Remember(const std::string& relative) { originals_[relative] = project_.Read(relative); }
  const Project& project() const { return project_; }
  const TempDir& outside() const { return outside_; }

  // Every original stands under its name or a backup name; every file outside is as it was.
  void ExpectNothingLost() const {
    for (const auto& [file, bytes] : originals_) {
      bool kept = false;
      for (const std::string& name : e2e::NamesOf(file))
        kept = kept || (project_.Exists(name) && project_.Read(name) == bytes);
      EXPECT_TRUE(kept) << "original lost: " << file;
    }
    for (const auto& [path, bytes] : outsideFiles_)
      EXPECT_EQ(TempDir::Read(path), bytes) << "changed outside the tree: " << path;
  }

 private:
  const Project& project_;
  const TempDir& outside_;
  std::map<std::string, std::string> originals_;
  std::map<std::string, std::string> outsideFiles_;
};

std::string V12(const std::string& body) {
  return WithCrLf(e2e::kV12Header + body);
}
std::string Beta(const std::string& body) {
  return WithCrLf(e2e::kBetaHeader + body);
}
const std::string kPlainV12 = V12("@begin Form \"F\"\n DDXEnabled 1;\n@end;\n");

std::string Repeated(const std::string& part, int count) {
  std::string text;
  for (int i = 0; i < count; ++i)
    text += part;
  return text;
}

// A path of depth directories "d" below the root.
std::string DeepDirectory(int depth) {
  std::string path = "d";
  for (int i = 1; i < depth; ++i)
    path += "/d";
  return path;
}

// Writes bytes under name in a chain of depth directories "d" below the root, directory by
// directory, since a path that long cannot be handed to the system whole.
void WriteDeep(const Project& project, int depth, const std::string& name,
               const std::string& bytes) {
  int directory = ::open(project.Root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < depth && directory >= 0; ++i) {
    ::mkdirat(directory, "d", 0755);
    const int below = ::openat(directory, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(directory);
    directory = below;
  }
  ASSERT_GE(directory, 0);
  const int file =
      ::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ::close(directory);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(file);
}

// The temporary files left anywhere below the root (a listing that meets a path too long to
// follow stops there).
Lines LeftoverTemporaries(const Project& project) {
  Lines left;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(project.Root(), error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->path().string().ends_with(".cvnvf-tmp"))
      left.push_back(it->path().string());
  }
  return left;
}

// Writes head under the relative name and makes the file claim bytes bytes: a sparse file, which
// takes no room on the disk.
void WriteSparse(const Project& project, const std::string& relative, const std::string& head,
                 std::uintmax_t bytes) {
  project.Write(relative, head);
  std::filesystem::resize_file(project.Path(relative), bytes);
}
constexpr std::uintmax_t kBeyond2GiB = (std::uintmax_t{1} << 31) + 1;

// Compound files damaged in one structure each, written by make_compound.py.
std::string DamagedSpec(const std::string& patches) {
  return R"({"version": 3, "clsid": "f09385f01100cd00978e00805f789515", "entries": [
    {"name": "WOleObjectList", "stream": {"hex": "0100000009000000"}},
    {"name": "Other", "stream": {"size": 700, "seed": 1}},
    {"name": "Regular", "stream": {"size": 9000, "seed": 2}}],
    "patches": [)" +
         patches + "]}";
}
const std::pair<const char*, const char*> kDamages[] = {
    {"c01", R"({"truncate": 0})"},
    {"c02", R"({"truncate": 100})"},
    {"c03", R"({"truncate": 6000})"},
    {"c04", R"({"header": 0, "u32": 0})"},
    {"c05", R"({"header": 26, "u16": 5})"},
    {"c06", R"({"header": 44, "u32": 4294967295})"},
    {"c07", R"({"header": 76, "u32": 2147483647})"},
    {"c08", R"({"header": 48, "u32": 16777215})"},
    {"c09", R"({"entry": 0, "field": "type", "u8": 1})"},
    {"c10", R"({"entry": "Other", "field": "right", "u32": "entry:Other"})"},
    {"c11", R"({"entry": "Other", "field": "name_length", "u16": 66})"},
    {"c12", R"({"fat": "stream:Regular:1", "u32": "stream:Regular:0"})"},
    {"c13", R"({"entry": "Regular", "field": "size", "u32": 9728})"},
    {"c14", R"({"minifat": "stream:Other:1", "u32": "stream:Other:0"})"},
    {"c15", R"({"entry": 0, "field": "size", "u32": 2147483647})"},
    {"c16", R"({"entry": "WOleObjectList", "field": "size", "u32": 5})"},
};

// A beta form with one OLE control whose "OleSaveFile" items hold the values.
std::string OleForm(const Lines& values) {
  std::string text =
      "begin Form \"Form1\"\n  begin Object \"WOleControl\"\n    begin ComponentData\n";
  for (const std::string& value : values)
    text += "      OleSaveFile \"" + value + "\";\n";
  return Beta(text + "    end;\n  end;\nend;\n");
}

struct Row {
  const char* what;
  std::function<void(Tree&)> setUp;
  std::vector<std::string> arguments;
  Lines lines;
  int status;
  bool closingNote = true;  // with a status of 127: the run's closing note follows the lines
};

TEST(HostileInput, EveryInputGivesItsLinesAndLosesNothing) {
  using namespace std::string_literals;
  // A compound file outside every project, which no value may reach.
  TempDir elsewhere;
  const std::string elsewhereList = elsewhere / "list.ole";
  {
    const std::string list = ole::OldList(1, 1);
    ASSERT_TRUE(ole::Create(elsewhere, elsewhereList, &list));
  }
  // Each damaged compound file lies beside a form of its own, in a directory of its own.
  std::vector<std::string> damagedDirectories;
  Lines damagedLines;
  for (const auto& [directory, patches] : kDamages) {
    const std::string form = std::string(directory) + "/f.nvf";
    damagedDirectories.push_back(directory);
    for (const std::string& line :
         {"S converted " + form + " (backup in " + directory + "/f.$vf)",
          // The last one is a well-formed file whose list is shorter than its header.
          directory + "/f.ole"s + kE12 +
              (directory == "c16"s ? "object list of an unexpected size" : "not a compound file"),
          "P converted " + form + " (backup in " + directory + "/f.#vf)",
          "v1.2 converted " + form + " (backup in " + directory + "/f.#vf)"})
      damagedLines.push_back(line);
  }
  constexpr int kTooDeep = 2100;  // a path of 4,200 bytes: beyond what the system takes
  const Row rows[] = {
      {"binary garbage under a save extension",
       [](Tree& t) {
         std::string bytes = "\x89PNG\r\n\x1a\n";
         for (int i = 0; i < 3000; ++i)
           bytes += static_cast<char>((i * 37 + 11) % 256);
         t.Write("g.wxf", bytes);
       },
       {},
       {"Error: Unknown version ./g.wxf (\x89PNG)"},
       0},
      {"truncated files",
       [](Tree& t) {
         t.Write("1/t.wxf", V12("@begin Form \"F\"\n Caption \"cut her").substr(0, 40));
         t.Write("2/t.nvf", Beta("begin Form \"F\"\n Capt"));
         t.Write("3/t.wxp", "");
       },
       {"1", "2", "3"},
       {"", "", "1/t.wxf:", "Error: ((3), col 5) Syntax error.",
        "Error converting 1/t.wxf (backup in 1/t.#xf)", "S converted 2/t.nvf (backup in 2/t.$vf)",
        "", "", "2/t.#vf:", "Error: ((3), col 5) Syntax error.",
        "3/t.wxp -- E01: Error opening file -- the file is empty"},
       127},
      {"first lines of 79, 80 and 10,000 characters",
       [](Tree& t) {
         t.Write("1/a.wxf", std::string(79, 'A') + "\n");
         t.Write("2/a.wxf", std::string(80, 'A') + "\n");
         t.Write("3/a.wxf", std::string(10000, 'A') + "\n@begin Form \"F\"\n@end;\n");
       },
       {"1", "2", "3"},
       {"Error: Unknown version 1/a.wxf (" + kA79 + ")",
        "Error: Unknown version 2/a.wxf (" + kA79 + ")",
        "Error: Unknown version 3/a.wxf (" + kA79 + ")"},
       0},
      {"zero bytes in every part of a file",
       [](Tree& t) {
         t.Write("1/z.wxf", "Save Format v1.2\0\r\n@begin Form \"F\"\r\n@end;\r\n"s);
         t.Write("2/z.wxf", V12("@begin Form \"F\"\n Cap\0tion 1;\n@end;\n"s));
         t.Write("3/z.wxf", V12("@begin Form \"F\0G\"\n Caption \"a\0b\";\n@end;\n"s));
         t.Write("4/z.wxf", V12("@begin Form \"F\"\n@begin-code Code \"c\"\nint a;\0 int b;\n"
                                "@end-code;\n@end;\n"s));
         t.Write("5/z.nvf", Beta("begin Form \"F\"\n Caption \"a\0b\";\nend;\n"s));
         t.Write("6/z.wxf", V12("@begin Form \"F\"\n@end;\n\0\0\0"s));
       },
       {"1", "2", "3", "4", "5", "6"},
       {"Error: Unknown version 1/z.wxf (Save Format v1.2\\x00)", "", "", "2/z.wxf:",
        "Error: ((3), col 5) Unknown token \"\".", "Error converting 2/z.wxf (backup in 2/z.#xf)",
        "v1.2 converted 3/z.wxf (backup in 3/z.#xf)", "v1.2 converted 4/z.wxf (backup in 4/z.#xf)",
        "S converted 5/z.nvf (backup in 5/z.$vf)", "P converted 5/z.nvf (backup in 5/z.#vf)",
        "v1.2 converted 5/z.nvf (backup in 5/z.#vf)", "", "", "6/z.wxf:",
        "Error: ((4), col 1) Unknown token \"\".", "Error converting 6/z.wxf (backup in 6/z.#xf)"},
       127},
      {"Ctrl-Z in every part of a file",
       [](Tree& t) {
         t.Write("1/z.wxf", "Save Format v1.2\x1a\r\n@begin Form \"F\"\r\n@end;\r\n");
         t.Write("2/z.wxf", V12("@begin Form \"F\"\n Caption \"a\x1a"
                                "b\";\n@end;\n"));
         t.Write("3/z.wxf", V12("@begin Form \"F\"\n@end;\n\x1a garbage after the end"));
         t.Write("4/z.nvf", Beta("begin Form \"F\"\n Caption \"a\";\x1a\nend;\n"));
       },
       {"1", "2", "3", "4"},
       {"Error: Unknown version 1/z.wxf (Save Format v1.2)", "", "",
        "2/z.wxf:", "Error: ((3), col 10) Unterminated character string.",
        "Error converting 2/z.wxf (backup in 2/z.#xf)",
        "v1.2 converted 3/z.wxf (backup in 3/z.#xf)", "S converted 4/z.nvf (backup in 4/z.$vf)", "",
        "", "4/z.#vf:", "Error: ((3), col 13) Syntax error."},
       127},
      {"a line of a megabyte",
       [](Tree& t) {
         t.Write("1/l.wxf", V12("@begin Form \"F\"\n Caption \"" + std::string(1 << 20, 'c') +
                                "\";\n@end;\n"));
         t.Write("2/l.nvf",
                 Beta("begin Form \"F\"\n Caption \"" + std::string(1 << 20, 'c') + "\";\nend;\n"));
       },
       {"1", "2"},
       {"v1.2 converted 1/l.wxf (backup in 1/l.#xf)",
        "2/l.$vf -- E05: Maximum line length exceeded",
        "2/l.#vf -- E01: Error opening file -- Invalid argument"},
       127},
      {"10,000 nested blocks",
       [](Tree& t) {
         t.Write("1/n.wxf",
                 V12(Repeated("@begin Object \"X\"\n", 10000) + Repeated("@end;\n", 10000)));
         t.Write("2/n.nvf",
                 Beta(Repeated("begin Object \"X\"\n", 10000) + Repeated("end;\n", 10000)));
       },
       {"1", "2"},
       {"", "", "1/n.wxf:", "Error: ((35), col 1) Syntax error.",
        "Error converting 1/n.wxf (backup in 1/n.#xf)", "S converted 2/n.nvf (backup in 2/n.$vf)",
        "", "", "2/n.#vf:", "Error: ((35), col 1) Syntax error."},
       127},
      {"names with a per cent sign, a line feed, blanks, other bytes, a leading minus and an "
       "escape",
       [](Tree& t) {
         t.Write("1/50%s%n.wxf", kPlainV12);
         t.Write("2/new\nline.wxf", kPlainV12);
         t.Write("3/two  blanks .wxf", kPlainV12);
         t.Write("4/\xe9t\xe9\xff.wxf", kPlainV12);
         t.Write("5/-x.wxf", kPlainV12);
         t.Write("6/\x1b[2J\x7f.wxf", kPlainV12);
       },
       {"1", "2", "3", "4", "5", "6"},
       // Bytes that would move the cursor or change the terminal are shown as \xNN.
       {kRetagged, "v1.2 converted 1/50%s%n.wxf (backup in 1/50%s%n.#xf)", kRetagged,
        "v1.2 converted 2/new\\x0Aline.wxf (backup in 2/new\\x0Aline.#xf)", kRetagged,
        "v1.2 converted 3/two  blanks .wxf (backup in 3/two  blanks .#xf)", kRetagged,
        "v1.2 converted 4/\xe9t\xe9\xff.wxf (backup in 4/\xe9t\xe9\xff.#xf)", kRetagged,
        "v1.2 converted 5/-x.wxf (backup in 5/-x.#xf)", kRetagged,
        "v1.2 converted 6/\\x1B[2J\\x7F.wxf (backup in 6/\\x1B[2J\\x7F.#xf)"},
       0},
      {"names of the most bytes a name may have",
       [](Tree& t) {
         t.Write("1/" + std::string(251, 'n') + ".wxf", kPlainV12);
         t.Write("2/" + std::string(251, 'b') + ".nvf", Beta("begin Form \"F\"\nend;\n"));
       },
       {"1", "2"},
       {kRetagged,
        "v1.2 converted 1/" + std::string(251, 'n') + ".wxf (backup in 1/" + std::string(251, 'n') +
            ".#xf)",
        "S converted 2/" + std::string(251, 'b') + ".nvf (backup in 2/" + std::string(251, 'b') +
            ".$vf)",
        "P converted 2/" + std::string(251, 'b') + ".nvf (backup in 2/" + std::string(251, 'b') +
            ".#vf)",
        "v1.2 converted 2/" + std::string(251, 'b') + ".nvf (backup in 2/" + std::string(251, 'b') +
            ".#vf)"},
       0},
      {"a tree 1,000 directories deep",
       [](Tree& t) { t.Write(DeepDirectory(1000) + "/deep.wxf", kPlainV12); },
       {},
       {kRetagged, "v1.2 converted ./" + DeepDirectory(1000) + "/deep.wxf (backup in ./" +
                       DeepDirectory(1000) + "/deep.#xf)"},
       0},
      // Each directory is opened from the one above it, so no path is too long for the walk or
      // the steps.
      {"a path longer than the system allows",
       [&](Tree& t) {
         t.Write("a/top.wxf", kPlainV12);
         WriteDeep(t.project(), kTooDeep, "deep.wxf", kPlainV12);
       },
       {"a", "d"},
       {kRetagged, "v1.2 converted a/top.wxf (backup in a/top.#xf)", kRetagged,
        "v1.2 converted " + DeepDirectory(kTooDeep) + "/deep.wxf (backup in " +
            DeepDirectory(kTooDeep) + "/deep.#xf)"},
       0},
      // Links are never followed: a link named as a save file has its warning, nothing more.
      {"symbolic-link cycles and links out of the tree",
       [](Tree& t) {
         t.project().MakeDirectory("1/a");
         t.project().MakeDirectory("2");
         t.project().MakeDirectory("3");
         std::filesystem::create_directory_symlink("..", t.project().Path("1/a/up"));
         std::filesystem::create_directory_symlink("../1", t.project().Path("1/loop"));
         std::filesystem::create_symlink("a/up/a/up", t.project().Path("1/dir.wxf"));
         std::filesystem::create_symlink(t.WriteOutside("outside.wxf", kPlainV12),
                                         t.project().Path("2/out.wxf"));
         std::filesystem::create_symlink("missing.wxf", t.project().Path("3/dangling.wxf"));
       },
       {"1", "2", "3"},
       {"1/dir.wxf -- W16: Symbolic link, not followed",
        "2/out.wxf -- W16: Symbolic link, not followed",
        "3/dangling.wxf -- W16: Symbolic link, not followed"},
       0},
      {"FIFOs and sockets, also at a backup name",
       [](Tree& t) {
         const Project& p = t.project();
         p.MakeDirectory("1");
         ASSERT_EQ(::mkfifo(p.Path("1/fifo.wxf").c_str(), 0600), 0);
         const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         const std::string socketPath = p.Path("1/socket.wxf");
         ASSERT_LT(socketPath.size(), sizeof address.sun_path);
         socketPath.copy(address.sun_path, socketPath.size());
         ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         ::close(s);
         t.Write("2/v10.nvf", WithCrLf("Save Format v1.0\n@begin Form \"F\"\n@end;\n"));
         ASSERT_EQ(::mkfifo(p.Path("2/v10.$vf").c_str(), 0600), 0);
         t.Write("3/f.wxf", kPlainV12);
         ASSERT_EQ(::mkfifo(p.Path("3/f.#xf").c_str(), 0600), 0);
       },
       {"1", "2", "3"},
       {"Error: Unknown version 2/v10.nvf (Save Format v1.0)", kRetagged,
        "v1.2 converted 3/f.wxf (backup in 3/f.#xf)"},
       0},
      {"compound-file names that leave the form's directory",
       [&](Tree& t) {
         t.RememberOutside(elsewhereList);
         t.Write("1/f.nvf", OleForm({"../list.ole"}));
         t.Write("2/f.nvf", OleForm({elsewhereList}));
         t.Write("3/f.nvf", OleForm({"..\\\\list.ole"}));
       },
       {"1", "2", "3"},
       {"S converted 1/f.nvf (backup in 1/f.$vf)", "../list.ole" + kE12 + kLeaves,
        "P converted 1/f.nvf (backup in 1/f.#vf)", "v1.2 converted 1/f.nvf (backup in 1/f.#vf)",
        "S converted 2/f.nvf (backup in 2/f.$vf)", elsewhereList + kE12 + kLeaves,
        "P converted 2/f.nvf (backup in 2/f.#vf)", "v1.2 converted 2/f.nvf (backup in 2/f.#vf)",
        "S converted 3/f.nvf (backup in 3/f.$vf)", "..\\list.ole" + kE12 + kLeaves,
        "P converted 3/f.nvf (backup in 3/f.#vf)", "v1.2 converted 3/f.nvf (backup in 3/f.#vf)"},
       127},
      // Refused before anything of them is read: reading them would take more than the run's
      // bounded address space.
      {"sparse files larger than 2 GiB",
       [](Tree& t) {
         const Project& p = t.project();
         WriteSparse(p, "1/big.wxf", V12(""), kBeyond2GiB);
         WriteSparse(p, "2/huge.wxf", V12(""), std::uintmax_t{1} << 40);
         WriteSparse(p, "3/big.nvf", Beta(""), kBeyond2GiB);
         t.Write("4/f.nvf", OleForm({"ole"}));
         WriteSparse(p, "4/f.ole", "", kBeyond2GiB);
         t.Write("5/z.wxf", kPlainV12);
       },
       {"1", "2", "3", "4", "5"},
       {"1/big.wxf -- E01: Error opening file -- File too large",
        "2/huge.wxf -- E01: Error opening file -- File too large",
        "3/big.nvf -- E01: Error opening file -- File too large",
        "S converted 4/f.nvf (backup in 4/f.$vf)", "4/f.ole" + kE12 + "File too large",
        "P converted 4/f.nvf (backup in 4/f.#vf)", "v1.2 converted 4/f.nvf (backup in 4/f.#vf)",
        kRetagged, "v1.2 converted 5/z.wxf (backup in 5/z.#xf)"},
       127},
      {"damaged compound files, one beside each form",
       [](Tree& t) {
         for (const auto& [directory, patches] : kDamages) {
           const std::string form = std::string(directory) + "/f.nvf";
           t.Write(form, OleForm({"ole"}));
           ASSERT_TRUE(compound_witness::MakeCompound(t.outside(), DamagedSpec(patches),
                                                      t.project().Path(directory + "/f.ole"s)));
           t.Remember(directory + "/f.ole"s);
         }
       },
       damagedDirectories, damagedLines, 127},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Project project;
    TempDir outside, scratch;
    Tree tree(project, outside);
    row.setUp(tree);
    const BoundedRun run = RunBounded(project, scratch, row.arguments);
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.result.status, row.status) << run.result.err;
    Lines expected = row.lines;
    if (row.status != 0 && row.closingNote) {
      expected.push_back("");
      expected.push_back(kNote);
    }
    EXPECT_EQ(run.result.ErrLines(), expected) << run.result.err;
    tree.ExpectNothingLost();
    EXPECT_EQ(LeftoverTemporaries(project), Lines{});
    // rm removes trees of any depth.
    std::system(("rm -rf " + compound_witness::Quoted(project.Root())).c_str());
  }
}

}  // namespace

namespace {

// A conversion whose memory cannot be had fails as a write does, with the system's text: the
// v1.2 step leaves the file under its backup name, the P step puts it back; the run goes on and
// converts the files after them, and nothing is left half-done. Each large form is a tree of
// small blocks, several times its size in memory.
TEST(HostileInput, AConversionWithoutMemoryFailsAndTheRunGoesOn) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
  Project project;
  TempDir outside;
  Tree tree(project, outside);
  tree.Write("1/blocks.wxf",
             V12("@begin Form \"F\"\n" + Repeated("@begin a\n@end;\n", 2000000) + "@end;\n"));
  tree.Write("2/z.wxf", kPlainV12);
  tree.Write("3/blocks.nvf",
             Beta("begin Form \"F\"\n" + Repeated("begin a\nend;\n", 1500000) + "end;\n"));
  tree.Write("4/z.wxf", kPlainV12);
  e2e::RunOptions options;
  options.addressSpace = 128 << 20;  // the run's own needs and a small form's, not a large tree's
  const e2e::RunResult run = project.Run({"-j1", "1", "2", "3", "4"}, "", options);
  const std::string noMemory = e2e::SystemText(ENOMEM);
  EXPECT_EQ(run.status, 127);
  EXPECT_EQ(run.ErrLines(),
            (Lines{"Error converting 1/blocks.wxf (backup in 1/blocks.#xf) -- " + noMemory,
                   kRetagged, "v1.2 converted 2/z.wxf (backup in 2/z.#xf)",
                   "S converted 3/blocks.nvf (backup in 3/blocks.$vf)",
                   "3/blocks.nvf -- E03: Error writing -- " + noMemory, kRetagged,
                   "v1.2 converted 4/z.wxf (backup in 4/z.#xf)", "", kNote}))
      << run.err;
  EXPECT_FALSE(project.Exists("1/blocks.wxf"));
  EXPECT_EQ(project.Read("3/blocks.nvf").rfind("Save Format v1.0\r\n", 0), 0u);
  tree.ExpectNothingLost();
  EXPECT_EQ(LeftoverTemporaries(project), Lines{});
}

// Started with its standard input, output and error closed, a run converts as any other: no
// file it opens takes one of those descriptors, so no report line is written into a file.
TEST(HostileInput, ClosedStandardStreamsNeverReachAFile) {
  Project project, reference;
  TempDir scratch;
  const std::string list = ole::OldList(3, 1);
  ASSERT_TRUE(ole::Create(scratch, project.Path("form.ole"), &list));
  for (const Project* p : {&project, &reference}) {
    p->Write("form.nvf", OleForm({"ole"}));
    p->Write("main.wxp", kPlainV12);
  }
  reference.Write("form.ole", project.Read("form.ole"));
  ASSERT_EQ(reference.Run({}).status, 0);

  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(project.Root().c_str()) != 0)
      ::_exit(201);
    for (int descriptor = 0; descriptor <= 2; ++descriptor)
      ::close(descriptor);
    std::string binary = CVNVF_BINARY;
    char* argv[] = {binary.data(), nullptr};
    ::execv(binary.c_str(), argv);
    ::_exit(203);
  }
  // Reaped before anything can end the test: a run left going would write into the project
  // while it is removed.
  int status = 0;
  pid_t reaped = -1;
  while ((reaped = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  ASSERT_EQ(reaped, child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(project.Files(), reference.Files());
  for (const std::string& file : reference.Files())
    EXPECT_EQ(project.Read(file), reference.Read(file)) << file;
}

}  // namespace
