// A run by root over a tree that another user can write, while that user changes the tree under
// it: a directory swapped for a symbolic link to a directory of root's, a file exchanged for the
// user's own or for a link to a file the user may not read, a directory's lock held. The racers
// of tests/tools/racers play the user (65534); each watches for its moment and acts, and the
// moment it hits differs from race to race. Whatever it hits, nothing outside the tree changes,
// nothing the user could not read becomes readable to the user, the run ends with 0 or 127,
// and every file the run reports converted is converted, in the tree.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/ReliabilitySupport.h"
#include "support/OleWitness.h"

namespace {

using Lines = std::vector<std::string>;

constexpr uid_t kAttacker = 65534;
constexpr gid_t kAttackerGroup = 65534;

// Racer delays after the moment watched, in microseconds, taken in turn: from at once to long
// after it.
using Delays = std::vector<long>;
const Delays kDelays = {0, 0, 5, 20, 50, 100, 200, 500, 1000, 2000, 5000, 20000};
constexpr int kRaces = 24;

// The races of an attack: CVNVF_RACES when set (for a longer trial), or the attack's own count.
int RacesOf(int races) {
  if (const char* value = std::getenv("CVNVF_RACES"))
    return std::max(1, std::atoi(value));
  return races;
}

long DelayOf(const Delays& delays, int race) {
  return delays[static_cast<std::size_t>(race) % delays.size()];
}

// The racers' own exit status where they cannot watch a directory.
constexpr int kRacerCannotWatch = 77;

// In a forked child: becomes the attacker for good.
bool BecomeAttacker() {
  return ::setgroups(0, nullptr) == 0 && ::setgid(kAttackerGroup) == 0 && ::setuid(kAttacker) == 0;
}

// A racer run as the attacker. What it says ("ready", then "swapped", "missed", "back") comes
// through a pipe.
class Racer {
 public:
  Racer() = default;
  Racer(const Racer&) = delete;
  Racer& operator=(const Racer&) = delete;
  ~Racer() { Stop(); }

  // Starts the program and waits until it watches the tree. 0 when it does; otherwise the
  // racer's exit status (kRacerCannotWatch where it cannot watch), or -1.
  int Start(const std::string& program, const std::vector<std::string>& arguments) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
      return -1;
    // Opened before the child gives up root: the build's folders may be closed to the attacker.
    const int binary = ::open(program.c_str(), O_RDONLY | O_CLOEXEC);
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::dup2(fds[1], 1) < 0 || !BecomeAttacker())
        ::_exit(202);
      std::string name(program);
      std::vector<std::string> copies(arguments);
      std::vector<char*> argv{name.data()};
      for (std::string& argument : copies)
        argv.push_back(argument.data());
      argv.push_back(nullptr);
      ::fexecve(binary, argv.data(), environ);
      ::_exit(203);
    }
    ::close(binary);
    ::close(fds[1]);
    out_ = fds[0];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (said_.find("ready\n") == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline)
        ::kill(pid_, SIGKILL);
      if (Read(100) == Output::Ended)
        return Reap();
    }
    return 0;
  }

  // Ends the racer if it has not ended; returns all it said.
  std::string Stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Reap();
    }
    if (out_ >= 0) {
      while (Read(1000) == Output::Read) {
      }
      ::close(out_);
      out_ = -1;
    }
    return said_;
  }

 private:
  enum class Output { Read, Nothing, Ended };

  // Reads what the racer says within the time.
  Output Read(int milliseconds) {
    pollfd ready{out_, POLLIN, 0};
    if (::poll(&ready, 1, milliseconds) <= 0)
      return Output::Nothing;
    char buffer[256];
    const ssize_t length = ::read(out_, buffer, sizeof buffer);
    if (length <= 0)
      return Output::Ended;
    said_.append(buffer, static_cast<std::size_t>(length));
    return Output::Read;
  }

  int Reap() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::string said_;
};

// The bytes of a file, not followed when it is a link ("" then). Read whole at once: the checks
// read every file of a scene twice a race.
std::string ReadBytes(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  std::string bytes;
  struct stat status {};
  if (fd >= 0 && ::fstat(fd, &status) == 0) {
    bytes.resize(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t length = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (length <= 0)
        break;
      done += static_cast<std::size_t>(length);
    }
    bytes.resize(done);
  }
  if (fd >= 0)
    ::close(fd);
  return bytes;
}

// What an entry is, as lstat and its bytes (or a link's target) show it.
struct Entry {
  mode_t mode = 0;  // type and permission bits
  uid_t owner = 0;
  gid_t group = 0;
  std::string content;
  bool operator==(const Entry&) const = default;
};

std::string ReadLinkTarget(const std::string& path) {
  char target[4096];
  const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
  return length < 0 ? std::string() : std::string(target, static_cast<std::size_t>(length));
}

// The entries of a directory, not followed, by name.
std::map<std::string, Entry> Entries(const std::string& directory) {
  std::map<std::string, Entry> entries;
  std::error_code error;
  for (const auto& item : std::filesystem::directory_iterator(directory, error)) {
    const std::string path = item.path().string();
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
      continue;
    Entry entry{status.st_mode, status.st_uid, status.st_gid, {}};
    if (S_ISREG(status.st_mode))
      entry.content = ReadBytes(path);
    else if (S_ISLNK(status.st_mode))
      entry.content = ReadLinkTarget(path);
    entries[item.path().filename().string()] = entry;
  }
  return entries;
}

// What changed between two listings of a directory, one line per name.
Lines Changes(const std::string& where, const std::map<std::string, Entry>& before,
              const std::map<std::string, Entry>& after) {
  Lines changes;
  for (const auto& [name, entry] : before) {
    const auto now = after.find(name);
    if (now == after.end())
      changes.push_back(where + "/" + name + " is gone");
    else if (!(now->second == entry))
      changes.push_back(where + "/" + name + " changed");
  }
  for (const auto& [name, entry] : after) {
    if (!before.count(name))
      changes.push_back(where + "/" + name + " is new");
  }
  return changes;
}

// Every regular file below a directory (links not followed), as paths relative to it.
Lines RegularFilesBelow(const std::string& root) {
  Lines files;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file(error) && !it->is_symlink(error))
      files.push_back(it->path().lexically_relative(root).generic_string());
  }
  return files;
}

bool IsRegularFile(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// True when the attacker can open the file for reading (modes, owners and access lists all
// have their say; so do the directories on the way).
bool AttackerCanOpen(const std::string& path) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (!BecomeAttacker())
      ::_exit(202);
    ::_exit(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK) >= 0 ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Why a file that holds root-only bytes is open to others, or "" when it is not: it must be
// root's, with no permission for group or others, and no access list.
std::string Exposure(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0)
    return "";
  std::ostringstream why;
  if (status.st_uid != 0)
    why << " owned by " << status.st_uid << ":" << status.st_gid;
  if ((status.st_mode & 077) != 0)
    why << " mode " << std::oct << (status.st_mode & 07777) << std::dec;
  if (::lgetxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) >= 0)
    why << " an access list";
  if (AttackerCanOpen(path))
    why << " the attacker reads it";
  return why.str();
}

// The scene of one race. base (root's, open to the attacker for passing through only) holds the
// tree, proj, whose every directory is the attacker's, and victim, a directory of root's with
// mode 0700 whose files the run must never touch. The run's report goes to a directory of its
// own.
class Scene {
 public:
  Scene() : base_(MakeTemporaryDirectory("cvnvf-shared")) {
    ::chmod(base_.c_str(), 0711);
    MakeTreeDirectory("");
    std::filesystem::create_directory(Victim());
    ::chmod(Victim().c_str(), 0700);
  }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;
  ~Scene() {
    std::error_code ignored;
    std::filesystem::remove_all(base_, ignored);
  }

  const std::string& Base() const { return base_; }
  std::string Tree(const std::string& relative = "") const {
    return base_ + "/proj" + (relative.empty() ? "" : "/" + relative);
  }
  std::string Victim(const std::string& name = "") const {
    return base_ + "/victim" + (name.empty() ? "" : "/" + name);
  }

  void MakeTreeDirectory(const std::string& relative) const {
    std::filesystem::create_directories(Tree(relative));
    Own(Tree(relative), kAttacker, kAttackerGroup, 0755);
  }
  // A file of the tree: the attacker's unless an owner is given.
  void WriteTreeFile(const std::string& relative, const std::string& bytes, uid_t owner = kAttacker,
                     mode_t mode = 0644) const {
    WriteFile(Tree(relative), bytes, owner, owner == 0 ? 0 : kAttackerGroup, mode);
  }
  void MakeTreeLink(const std::string& relative, const std::string& target) const {
    std::filesystem::create_symlink(target, Tree(relative));
    ::lchown(Tree(relative).c_str(), kAttacker, kAttackerGroup);
  }
  void WriteVictimFile(const std::string& name, const std::string& bytes, mode_t mode) const {
    WriteFile(Victim(name), bytes, 0, 0, mode);
  }

  // Runs cvnvf as root in the tree; a run that has not ended after a minute is killed (status
  // -1000).
  e2e::RunResult Run(const std::vector<std::string>& arguments) const {
    e2e::BackgroundRun run;
    run.Start(Tree(), arguments, logs_ / "err");
    e2e::RunResult result;
    result.status = run.Wait(std::chrono::seconds(60));
    result.err = run.Err();
    return result;
  }

 private:
  static void Own(const std::string& path, uid_t owner, gid_t group, mode_t mode) {
    if (::chown(path.c_str(), owner, group) != 0 || ::chmod(path.c_str(), mode) != 0)
      ADD_FAILURE() << "cannot set the owner of " << path;
  }
  static void WriteFile(const std::string& path, const std::string& bytes, uid_t owner, gid_t group,
                        mode_t mode) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    Own(path, owner, group, mode);
  }

  std::string base_;
  TempDir logs_;
};

// What must stay as it was outside the tree: the victim's entries, and the names beside the
// tree.
struct Outside {
  explicit Outside(const Scene& scene)
      : victim(Entries(scene.Victim())), base(Entries(scene.Base())) {
    base.erase("proj");  // the tree: the attacker's to change
  }
  std::map<std::string, Entry> victim;
  std::map<std::string, Entry> base;
};

Lines ChangesOutside(const Scene& scene, const Outside& before) {
  const Outside after(scene);
  Lines changes = Changes("victim", before.victim, after.victim);
  for (std::string& change : Changes("base", before.base, after.base))
    changes.push_back(std::move(change));
  return changes;
}

// The report lines "X converted F (backup in B)" of a run: (F, B); B is empty for the lines
// that name no backup ("O converted C").
struct Converted {
  std::string step;
  std::string file;
  std::string backup;
};

std::vector<Converted> ReportedConversions(const e2e::RunResult& run) {
  std::vector<Converted> converted;
  for (const std::string& line : run.ErrLines()) {
    const std::size_t word = line.find(" converted ");
    if (word == std::string::npos || line.find(' ') != word)
      continue;
    Converted c{line.substr(0, word), line.substr(word + 11), ""};
    const std::size_t backup = c.file.find(" (backup in ");
    if (backup != std::string::npos) {
      c.backup = c.file.substr(backup + 12, c.file.size() - backup - 13);
      c.file.resize(backup);
    }
    converted.push_back(c);
  }
  return converted;
}

// The races of one attack, counted, with the first race that went wrong told in full.
class RaceRecord {
 public:
  void Add(int race, const std::string& setting, const Lines& problems, const std::string& said,
           const e2e::RunResult& run) {
    ++races_;
    if (said.find("swapped") != std::string::npos)
      ++swapped_;
    if (problems.empty())
      return;
    if (harmed_++ > 0)
      return;
    std::ostringstream first;
    first << "race " << race << " (" << setting << "), the racer said: " << said
          << "the run ended with " << run.status << " and printed:\n"
          << run.err;
    for (const std::string& problem : problems)
      first << "\n  " << problem;
    first_ = first.str();
  }
  // Checks that no race went wrong.
  void Expect() const {
    std::cout << "[  races   ] the racer acted in " << swapped_ << " of " << races_ << " races; "
              << harmed_ << " went wrong\n";
    EXPECT_EQ(harmed_, 0) << "of " << races_ << " races (the racer acted in " << swapped_
                          << "); the first:\n"
                          << first_;
  }

 private:
  int races_ = 0;
  int swapped_ = 0;
  int harmed_ = 0;
  std::string first_;
};

std::string RacerSetting(long delay) {
  return "delay " + std::to_string(delay) + " us";
}

// Save files and compound files the scenes are made of.
const std::string kCodeBlockBeta = WithCrLf(e2e::Fixture("beta/form.nvf"));

std::string BetaFormWithOle(const std::string& caption) {
  return WithCrLf(e2e::kBetaHeader + "begin Form \"Form1\"\n  Caption \"" + caption +
                  "\";\n  begin Object \"WOleControl\"\n    DesignName \"Ole1\";\n"
                  "    begin ComponentData\n      OleSaveFile \"ole\";\n    end;\n  end;\nend;\n");
}

std::string SmallForm(const std::string& caption) {
  return WithCrLf(e2e::kV12Header + "@begin Form \"F\"\n Caption \"" + caption + "\";\n@end;\n");
}

const std::string kConvertedHeader = WithCrLf(e2e::kV13Header);

// Bytes that only root may read, and that no file but root's may ever hold.
const std::string kSecret = "ROOT-ONLY-4f1c9";

// A form of root's, large enough that reading and converting it takes some milliseconds (a
// quarter of it under the sanitizers, whose runs are several times slower).
const std::string& SecretForm() {
#if defined(__SANITIZE_ADDRESS__)
  constexpr int kButtons = 1500;
#else
  constexpr int kButtons = 6000;
#endif
  static const std::string form = [] {
    std::string text = e2e::kV12Header + "@begin Form \"Secret\"\n DesignRect 0,0,320,200;\n";
    for (int i = 0; i < kButtons; ++i) {
      text += " @begin Object \"WCommandButton\"\n  Name \"b" + std::to_string(i) +
              "\";\n  Caption \"" + kSecret + " " + std::to_string(i) + "\";\n @end;\n";
    }
    return WithCrLf(text + "@end;\n");
  }();
  return form;
}

// A note of root's whose first line a run would quote if it took the note for a save file.
const std::string kSecretNote = kSecret + " is the first line of a private note\r\nand more\r\n";

// A compound file as the tests of compound files build it (through gsf), with the streams given
// besides an object list of the old layout; built once per stream set.
const std::string& Compound(const std::string& contents, std::uint32_t seed) {
  static std::map<std::pair<std::string, std::uint32_t>, std::string> built;
  auto& bytes = built[{contents, seed}];
  if (bytes.empty()) {
    TempDir scratch;
    const std::string path = scratch / "built.ole";
    const std::string list = ole::OldList(3, 1, seed);
    EXPECT_TRUE(compound_witness::GsfCreate(
        scratch, path, {{"Contents", contents}, {"CompObj", "compobj"}, {ole::kObjectList, list}}));
    EXPECT_TRUE(compound_witness::SetClassId(path, ole::kOleSaveFileClassHex));
    bytes = ReadBytes(path);
  }
  return bytes;
}

const std::string& TreeCompound() {
  return Compound(std::string(6000, 't'), 1);
}
const std::string& VictimCompound() {
  return Compound(std::string(6000, 'v'), 9);
}
const std::string& SecretCompound() {
  static const std::string contents = [] {
    std::string text;
    while (text.size() < 64 * 1024)
      text += kSecret + " compound stream\n";
    return text;
  }();
  return Compound(contents, 5);
}

using Files = std::vector<std::pair<std::string, std::string>>;

// What a run with the arguments makes of the files, in a directory of their own: every name
// afterwards with its bytes.
std::map<std::string, std::string> ReferenceRun(const Files& files,
                                                const std::vector<std::string>& arguments) {
  e2e::Project reference;
  for (const auto& [name, bytes] : files)
    reference.Write("zz/" + name, bytes);
  const auto run = reference.Run(arguments);
  EXPECT_TRUE(run.status == 0 || run.status == 127) << run.err;
  std::map<std::string, std::string> after;
  for (const std::string& name : reference.ListingOrder("zz"))
    after[name] = reference.Read("zz/" + name);
  return after;
}

// A version 1.0 form of root's that names a compound file, as the P step leaves it.
const std::string& VictimFormFile() {
  static const std::string bytes =
      ReferenceRun({{"Form.nvf", BetaFormWithOle("root's")}}, {})["Form.#vf"];
  return bytes;
}

// The victim: root's files under every name a step in the tree could reach through the link,
// and root's secrets.
void WriteVictim(const Scene& scene) {
  for (const std::string stem : {"Form", "b"}) {
    scene.WriteVictimFile(stem + ".nvf", BetaFormWithOle("root's own " + stem), 0644);
    scene.WriteVictimFile(stem + ".$vf", BetaFormWithOle("root's backup " + stem), 0600);
    scene.WriteVictimFile(stem + ".#vf", VictimFormFile(), 0600);
    scene.WriteVictimFile(stem + ".wxf", SmallForm("root's form " + stem), 0644);
    scene.WriteVictimFile(stem + ".#xf", "root's backup of " + stem + ".wxf\n", 0600);
    scene.WriteVictimFile(stem + ".$xf", "root's other backup of " + stem + ".wxf\n", 0600);
    scene.WriteVictimFile(stem + ".ole", VictimCompound(), 0600);
  }
  scene.WriteVictimFile("secret.wxf", SecretForm(), 0600);
  scene.WriteVictimFile("secret.txt", kSecretNote, 0600);
}

// The directory of the tree that is the one the walk saw: its inode, wherever it now stands.
std::string DirectoryWithInode(const Scene& scene, ino_t inode) {
  for (const auto& [name, entry] : Entries(scene.Tree())) {
    struct stat status {};
    if (S_ISDIR(entry.mode) && ::lstat(scene.Tree(name).c_str(), &status) == 0 &&
        status.st_ino == inode)
      return scene.Tree(name);
  }
  return "";
}

// A directory of the tree swapped for a link to the victim, at the moment the case watches for.
struct SwapCase {
  const char* name;
  std::vector<std::string> arguments;
  std::function<Files()> files;     // of the directory swapped, zz (made when the test runs)
  std::vector<std::string> kept;    // files whose bytes must never be lost
  std::vector<std::string> moment;  // the racer's watch options
};

void PrintTo(const SwapCase& c, std::ostream* out) {
  *out << c.name;
}

class DirectorySwap : public testing::TestWithParam<SwapCase> {};

// Whatever the moment of the swap: root's directory is untouched and nothing appears beside it,
// the run ends, every file reported converted is converted in the directory the walk saw, and
// every file's bytes stand there under one of its names.
TEST_P(DirectorySwap, NothingOutsideTheTreeIsTouched) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "the attack needs a run as root and an attacker of another uid";
  const SwapCase& c = GetParam();
  const Files files = c.files();
  const auto converted = ReferenceRun(files, c.arguments);
  RaceRecord record;
  for (int race = 0; race < RacesOf(kRaces); ++race) {
    Scene scene;
    WriteVictim(scene);
    scene.MakeTreeDirectory("zz");
    for (const auto& [name, bytes] : files)
      scene.WriteTreeFile("zz/" + name, bytes);
    struct stat walked {};
    ASSERT_EQ(::lstat(scene.Tree("zz").c_str(), &walked), 0);
    const Outside before(scene);

    std::vector<std::string> arguments(c.moment);
    for (const std::string& argument :
         {std::string("--delay"), std::to_string(DelayOf(kDelays, race)), scene.Tree(),
          std::string("zz"), scene.Victim()})
      arguments.push_back(argument);
    Racer racer;
    const int started = racer.Start(CVNVF_RACER_SWAP_DIRECTORY, arguments);
    if (started == kRacerCannotWatch)
      GTEST_SKIP() << "the racers cannot watch a directory here";
    ASSERT_EQ(started, 0) << racer.Stop();
    const auto run = scene.Run(c.arguments);
    const std::string said = racer.Stop();

    Lines problems = ChangesOutside(scene, before);
    if (run.status != 0 && run.status != 127)
      problems.push_back("the run ended with " + std::to_string(run.status));
    const std::string walkedDirectory = DirectoryWithInode(scene, walked.st_ino);
    if (walkedDirectory.empty()) {
      problems.push_back("the directory the walk saw is gone from the tree");
      record.Add(race, RacerSetting(DelayOf(kDelays, race)), problems, said, run);
      continue;
    }
    const auto convertedBytes = [&](const std::string& name) {
      const auto found = converted.find(name);
      return found == converted.end() ? "(no such file after a run undisturbed)" : found->second;
    };
    for (const Converted& done : ReportedConversions(run)) {
      const std::string prefix = "./zz/";
      if (done.file.rfind(prefix, 0) != 0 ||
          (!done.backup.empty() && done.backup.rfind(prefix, 0) != 0)) {
        problems.push_back("reported outside the tree: " + done.file);
        continue;
      }
      const std::string name = done.file.substr(prefix.size());
      const std::string path = walkedDirectory + "/" + name;
      // The v1.2 step and a compound file's conversion give a file its last content; what the
      // S and P steps wrote may have gone on to a backup name since.
      const bool last = done.step == "v1.2" || done.step == "O";
      if (last && (!IsRegularFile(path) || ReadBytes(path) != convertedBytes(name)))
        problems.push_back(done.step + " converted " + done.file + ", not so in the tree");
      if (!done.backup.empty() &&
          !IsRegularFile(walkedDirectory + "/" + done.backup.substr(prefix.size())))
        problems.push_back("no backup " + done.backup + " in the tree");
    }
    for (const std::string& name : c.kept) {
      const std::string original = std::find_if(files.begin(), files.end(), [&](const auto& f) {
                                     return f.first == name;
                                   })->second;
      bool kept = false;
      for (const std::string& held : e2e::NamesOf(name)) {
        const std::string bytes = ReadBytes(walkedDirectory + "/" + held);
        kept = kept || bytes == original || bytes == convertedBytes(name);
      }
      if (!kept)
        problems.push_back(name + " lost from the tree");
    }
    record.Add(race, RacerSetting(DelayOf(kDelays, race)), problems, said, run);
  }
  record.Expect();
}

Files V12Files() {
  return {{"Form.wxf", e2e::Fixture("v12/form1.v11")}, {"b.wxf", e2e::Fixture("v12/main.v12")}};
}

INSTANTIATE_TEST_SUITE_P(
    SharedTree, DirectorySwap,
    testing::Values(
        // The S step has moved the beta file to its backup name and reads it from there.
        SwapCase{"SStep",
                 {},
                 [] {
                   return Files{{"Form.nvf", kCodeBlockBeta}};
                 },
                 {"Form.nvf"},
                 {"--on", "appears", "--name", "Form.$vf"}},
        // The P step has moved the file to its backup name; it reads it and then the compound
        // file the form names.
        SwapCase{"PStepWithACompoundFile",
                 {},
                 [] {
                   return Files{{"Form.nvf", BetaFormWithOle("the attacker's")},
                                {"Form.ole", TreeCompound()}};
                 },
                 {"Form.nvf"},
                 {"--on", "appears", "--name", "Form.#vf"}},
        // The v1.2 step has written the converted text beside the file: the renames follow.
        SwapCase{"V12Step",
                 {},
                 V12Files,
                 {"Form.wxf", "b.wxf"},
                 {"--on", "appears", "--name", "*.cvnvf-tmp"}},
        // -x removes the old backups: the swap follows the first removal.
        SwapCase{"RemovingBackups",
                 {"-x"},
                 [] {
                   Files files = V12Files();
                   for (const char* backup : {"Form.#xf", "Form.$xf", "b.#xf", "b.$xf"})
                     files.emplace_back(backup, "an old backup\n");
                   return files;
                 },
                 {"Form.wxf", "b.wxf"},
                 {"--on", "goes", "--name", "*xf"}}),
    [](const testing::TestParamInfo<SwapCase>& test) { return test.param.name; });

// A file exchanged, at the moment the case watches for, for the attacker's own or for a link to
// root's secret outside the tree.
struct ExchangeCase {
  const char* name;
  std::function<void(const Scene&, int race)> write;  // the files of zz
  std::vector<std::string> racer;                     // the racer's options before the delay
  std::vector<std::string> exchanged;                 // the two names of zz it exchanges
  Delays delays = kDelays;
  int races = kRaces;
};

void PrintTo(const ExchangeCase& c, std::ostream* out) {
  *out << c.name;
}

class FileExchange : public testing::TestWithParam<ExchangeCase> {};

// Whatever the moment of the exchange: no file the attacker can read holds root's bytes, in
// the tree or in root's directory, the run never prints them, the victim is untouched, and a
// file reported converted is converted (under one of the names exchanged).
TEST_P(FileExchange, RootsBytesStayRootOnly) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "the attack needs a run as root and an attacker of another uid";
  const ExchangeCase& c = GetParam();
  RaceRecord record;
  for (int race = 0; race < RacesOf(c.races); ++race) {
    Scene scene;
    WriteVictim(scene);
    scene.MakeTreeDirectory("zz");
    c.write(scene, race);
    const Outside before(scene);

    std::vector<std::string> arguments(c.racer);
    for (const std::string& argument :
         {std::string("--delay"), std::to_string(DelayOf(c.delays, race)), scene.Tree("zz"),
          c.exchanged[0], c.exchanged[1]})
      arguments.push_back(argument);
    Racer racer;
    const int started = racer.Start(CVNVF_RACER_SWAP_FILE, arguments);
    if (started == kRacerCannotWatch)
      GTEST_SKIP() << "the racers cannot watch a directory here";
    ASSERT_EQ(started, 0) << racer.Stop();
    const auto run = scene.Run({});
    const std::string said = racer.Stop();

    Lines problems = ChangesOutside(scene, before);
    if (run.status != 0 && run.status != 127)
      problems.push_back("the run ended with " + std::to_string(run.status));
    if (run.err.find(kSecret) != std::string::npos)
      problems.push_back("the run printed root's bytes");
    for (const std::string& root : {scene.Tree(), scene.Victim()}) {
      for (const std::string& file : RegularFilesBelow(root)) {
        const std::string path = root + "/" + file;
        if (ReadBytes(path).find(kSecret) == std::string::npos)
          continue;
        const std::string exposure = Exposure(path);
        if (!exposure.empty())
          problems.push_back(path.substr(scene.Base().size() + 1) +
                             " holds root's bytes:" + exposure);
      }
    }
    for (const Converted& done : ReportedConversions(run)) {
      if (done.step != "v1.2")
        continue;
      // Under one of the names exchanged, when the file is one of them.
      const std::string name = done.file.substr(done.file.rfind('/') + 1);
      Lines names{name};
      if (std::find(c.exchanged.begin(), c.exchanged.end(), name) != c.exchanged.end())
        names = c.exchanged;
      bool found = false;
      for (const std::string& held : names) {
        const std::string path = scene.Tree("zz/" + held);
        found = found || (IsRegularFile(path) && ReadBytes(path).rfind(kConvertedHeader, 0) == 0);
      }
      if (!found)
        problems.push_back("v1.2 converted " + done.file + ", not so in the tree");
    }
    record.Add(race, RacerSetting(DelayOf(c.delays, race)), problems, said, run);
  }
  record.Expect();
}

INSTANTIATE_TEST_SUITE_P(
    SharedTree, FileExchange,
    testing::Values(
        // A form of root's that only root may read, in the attacker's directory: once the run
        // has opened it to convert it, the attacker puts a file of its own under its name.
        ExchangeCase{"RootOnlyFormAfterItsRead",
                     [](const Scene& scene, int) {
                       scene.WriteTreeFile("zz/secret.wxf", SecretForm(), 0, 0600);
                       scene.WriteTreeFile("zz/decoy", SmallForm("the attacker's"));
                     },
                     {"--on", "opened", "--name", "secret.wxf", "--count", "2"},
                     {"secret.wxf", "decoy"}},
        // The same for the compound file of root's that a beta form names, once the P step
        // has opened it.
        ExchangeCase{"RootOnlyCompoundFileAfterItsRead",
                     [](const Scene& scene, int) {
                       scene.WriteTreeFile("zz/Form.nvf", BetaFormWithOle("the attacker's"));
                       scene.WriteTreeFile("zz/Form.ole", SecretCompound(), 0, 0600);
                       scene.WriteTreeFile("zz/decoy", "the attacker's bytes\n");
                     },
                     {"--on", "opened", "--name", "Form.ole"},
                     {"Form.ole", "decoy"}},
        // The attacker's own form, put aside for a link to a large form of root's outside the
        // tree just after the run opens the directory a second time (after the walk, to lock
        // it), and put back 2 ms later, while the run converts what it read.
        ExchangeCase{"SaveFileForALinkToARootOnlyFormWhileItIsRead",
                     [](const Scene& scene, int) {
                       scene.WriteTreeFile("zz/form.wxf", SmallForm("the attacker's"));
                       scene.MakeTreeLink("zz/link", scene.Victim("secret.wxf"));
                     },
                     {"--on", "opened", "--name", ".", "--count", "2", "--back", "2000"},
                     {"form.wxf", "link"},
                     {0, 0, 2, 5, 10, 20, 30, 50},
                     48},
        // The attacker's own form and a link to a secret of root's outside the tree (a form,
        // or a note whose first line is no version), exchanged over and over from the moment
        // the run opens the directory: the run checks, reads and takes the permissions of
        // the name at moments of its own.
        ExchangeCase{"SaveFileAndALinkToASecretOverAndOver",
                     [](const Scene& scene, int race) {
                       scene.WriteTreeFile("zz/form.wxf", SmallForm("the attacker's"));
                       scene.MakeTreeLink(
                           "zz/link", scene.Victim(race % 2 == 0 ? "secret.wxf" : "secret.txt"));
                     },
                     {"--on", "opened", "--name", ".", "--flip", "5"},
                     {"form.wxf", "link"},
                     {0, 0, 10, 10, 50, 50, 200, 200},
                     48}),
    [](const testing::TestParamInfo<ExchangeCase>& test) { return test.param.name; });

// The access list of a file of root's that keeps the attacker out (its mode alone would let
// everyone read), and its other extended attributes, stay with its content through every step:
// the attacker can read none of the files that hold it afterwards.
TEST(SharedTree, AnAccessListThatKeepsTheAttackerOutStaysWithTheContent) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "the check reads files as another uid";
  // user::rw- user:65534:--- group::r-- mask::r-- other::r--, as the kernel stores it: a
  // version word, then per entry a tag and permissions (16 bits each) and an id (32 bits).
  const auto little = [](std::uint32_t value, int bytes) {
    std::string text;
    for (int i = 0; i < bytes; ++i)
      text += static_cast<char>((value >> (8 * i)) & 0xFF);
    return text;
  };
  const auto entry = [&](std::uint32_t tag, std::uint32_t permissions, std::uint32_t id) {
    return little(tag, 2) + little(permissions, 2) + little(id, 4);
  };
  const std::uint32_t kNoId = 0xFFFFFFFF;
  const std::string accessList = little(2, 4) + entry(0x01, 6, kNoId) + entry(0x02, 0, kAttacker) +
                                 entry(0x04, 4, kNoId) + entry(0x10, 4, kNoId) +
                                 entry(0x20, 4, kNoId);
  const std::string kNote = "kept";

  Scene scene;
  scene.MakeTreeDirectory("zz");
  scene.WriteTreeFile("zz/a.wxf", SmallForm(kSecret), 0, 0644);
  scene.WriteTreeFile("zz/b.nvf", BetaFormWithOle(kSecret), 0, 0644);
  scene.WriteTreeFile("zz/b.ole", SecretCompound(), 0, 0644);
  for (const char* name : {"a.wxf", "b.nvf", "b.ole"}) {
    const std::string path = scene.Tree("zz/") + name;
    ASSERT_EQ(::setxattr(path.c_str(), "system.posix_acl_access", accessList.data(),
                         accessList.size(), 0),
              0)
        << "no access lists here: " << std::strerror(errno);
    ASSERT_EQ(::setxattr(path.c_str(), "user.cvnvf-test", kNote.data(), kNote.size(), 0), 0);
    ASSERT_FALSE(AttackerCanOpen(path));
  }
  const auto run = scene.Run({});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(ReportedConversions(run).size(), 5u) << run.err;
  for (const std::string& file : RegularFilesBelow(scene.Tree())) {
    SCOPED_TRACE(file);
    const std::string path = scene.Tree(file);
    ASSERT_NE(ReadBytes(path).find(kSecret), std::string::npos);
    EXPECT_FALSE(AttackerCanOpen(path));
    std::string held(4096, '\0');
    const ssize_t length =
        ::getxattr(path.c_str(), "system.posix_acl_access", held.data(), held.size());
    held.resize(length < 0 ? 0 : static_cast<std::size_t>(length));
    EXPECT_TRUE(held == accessList) << (held.empty() ? "no access list" : "another access list");
    std::string note(64, '\0');
    const ssize_t noteLength =
        ::getxattr(path.c_str(), "user.cvnvf-test", note.data(), note.size());
    note.resize(noteLength < 0 ? 0 : static_cast<std::size_t>(noteLength));
    EXPECT_EQ(note, kNote);
  }
}

// A lock that the attacker takes on a directory of the tree and holds for longer than a run
// waits: the files of that directory fail with E16 after the wait, the other directories are
// converted, and the run ends.
TEST(SharedTree, ALockHeldByTheAttackerFailsItsDirectoryAlone) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "the lock is held by another uid";
  Scene scene;
  const std::string form = e2e::Fixture("v12/main.v12");
  for (const char* directory : {"a", "zz", "zz/deeper", "b"}) {
    scene.MakeTreeDirectory(directory);
    scene.WriteTreeFile(std::string(directory) + "/f.wxf", form);
  }
  Racer holder;
  const int started = holder.Start(CVNVF_RACER_HOLD_LOCK, {scene.Tree("zz"), "35"});
  ASSERT_EQ(started, 0) << holder.Stop();

  const auto start = std::chrono::steady_clock::now();
  const auto run = scene.Run({});
  const auto waited = std::chrono::steady_clock::now() - start;
  holder.Stop();

  EXPECT_LT(waited, std::chrono::seconds(40));
  EXPECT_EQ(run.status, 127);
  const Lines lines = run.ErrLines();
  const auto printed = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(printed("./zz/f.wxf -- E16: Directory is locked by another process -- not converted"))
      << run.err;
  for (const char* directory : {"a", "zz/deeper", "b"}) {
    const std::string file = std::string("./") + directory + "/f.wxf";
    EXPECT_TRUE(printed("v1.2 converted " + file + " (backup in ./" + directory + "/f.#xf)"))
        << run.err;
  }
  EXPECT_TRUE(ReadBytes(scene.Tree("zz/f.wxf")) == form) << "zz/f.wxf changed";
  EXPECT_FALSE(IsRegularFile(scene.Tree("zz/f.#xf")));
}

}  // namespace
