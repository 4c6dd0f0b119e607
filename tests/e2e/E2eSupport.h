// Support for the end-to-end tests: a temporary project tree, and runs of the real cvnvf
// binary in it with its exit status, standard error and standard output captured. The binary is
// started with fork and execv on POSIX, with CreateProcess on Windows; what a run reports
// differs between the two only as the table of platform expectations below says.
#pragma once

#include "platform/FileSystem.h"
#include "support/Bytes.h"
#include "support/TempDir.h"

#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace e2e {

// What a run shows of the platform it runs on.
#ifdef _WIN32
inline constexpr char kSeparator = '\\';           // joins a directory and a name in report lines
inline constexpr bool kSlashStartsASwitch = true;  // besides '-'
inline constexpr int kUsageStatus = -1;  // the exit status of the usage text, as a parent sees it
inline constexpr bool kTrailingDotsKept = false;  // the system drops a name's trailing dots
inline constexpr bool kLongPathsWork = false;     // the ANSI file functions stop at 260 bytes
// Errors that runs report with the system's text.
inline constexpr int kNoSuchDirectory = ERROR_PATH_NOT_FOUND;
inline constexpr int kDirectoryInTheWay = ERROR_ACCESS_DENIED;  // a rename onto a directory
inline constexpr int kNotASaveFile = ERROR_INVALID_DATA;        // a refused version line
#else
inline constexpr char kSeparator = '/';
inline constexpr bool kSlashStartsASwitch = false;
inline constexpr int kUsageStatus = 255;
inline constexpr bool kTrailingDotsKept = true;
inline constexpr bool kLongPathsWork = true;
inline constexpr int kNoSuchDirectory = ENOENT;
inline constexpr int kDirectoryInTheWay = EISDIR;
inline constexpr int kNotASaveFile = EINVAL;
#endif

// The last line of a run that had warnings or errors.
inline const std::string kNote = "Note! Conversion process had warnings or errors.";

#ifndef _WIN32
// In a forked child that has set up its streams and directory: becomes the binary under test,
// run with the arguments. binary, when given, is the binary opened before the child gave up its
// privileges: the folders above the build may be closed to the user it runs as. A child that
// cannot ends with status 203.
[[noreturn]] inline void ExecBinary(const std::vector<std::string>& arguments, int binary = -1) {
  std::string path = CVNVF_BINARY;
  std::vector<std::string> copies(arguments);
  std::vector<char*> argv{path.data()};
  for (std::string& argument : copies)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  if (binary >= 0)
    ::fexecve(binary, argv.data(), environ);
  else
    ::execv(path.c_str(), argv.data());
  ::_exit(203);
}
#endif

// The system's text for an error, as the converter prints it.
inline std::string SystemText(int error) {
  return platform::ErrorText(error);
}

// A report text with its paths written with the platform's separator: every '/' becomes one.
inline std::string Native(std::string text) {
  for (char& c : text) {
    if (c == '/')
      c = kSeparator;
  }
  return text;
}

// Splits a text at its line feeds; a final line feed ends the last line (no empty line after).
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string current;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty())
    lines.push_back(current);
  return lines;
}

// True when some line feed of the text is not preceded by a carriage return.
inline bool HasBareLineFeed(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
      return true;
  }
  return false;
}

struct RunResult {
  int status = -1000;  // the exit status as a POSIX shell sees it (0 to 255), negative when killed
                       // by signal -status; on Windows the process's exit code
  std::string err;     // standard error, whole
  std::string out;     // standard output, whole (the converter never writes to it)
  long peakKilobytes = 0;  // POSIX: the most memory the run held at once (its peak resident size)
  std::vector<std::string> ErrLines() const { return Lines(err); }
};

struct RunOptions {
  bool asUnprivilegedUser = false;  // drop root rights in the child (to make permissions bite)
  long fileSizeLimit = 0;           // bytes; 0 for none (writes beyond it fail with EFBIG)
  long long addressSpace = 0;       // bytes; 0 for no limit (allocations beyond it fail)
};

class Project {
 public:
  Project() {
    base_ = MakeTemporaryDirectory("cvnvf-e2e");
    root_ = base_ + "/proj";
    std::filesystem::create_directory(root_);
  }
  Project(const Project&) = delete;
  Project& operator=(const Project&) = delete;
  ~Project() {
    std::error_code ignored;
    // Give back any permissions a test took away, so that everything can be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(
             base_, std::filesystem::directory_options::skip_permission_denied, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
      }
    }
    std::filesystem::remove_all(base_, ignored);
  }

  // The project's root directory (the binary runs here unless told otherwise).
  const std::string& Root() const { return root_; }
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }

  // Writes bytes under the relative name, creating the directories above it.
  void Write(const std::string& relative, const std::string& bytes) const {
    const std::filesystem::path path = Path(relative);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  void MakeDirectory(const std::string& relative) const {
    std::filesystem::create_directories(Path(relative));
  }
  std::string Read(const std::string& relative) const {
    std::ifstream in(Path(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool Exists(const std::string& relative) const {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(Path(relative), error);
    return std::filesystem::status_known(status) &&
           status.type() != std::filesystem::file_type::not_found;
  }

  // Every entry below the root except directories, as sorted relative paths.
  std::vector<std::string> Files() const {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
      if (entry.is_directory() && !entry.is_symlink())
        continue;
      files.push_back(entry.path().lexically_relative(root_).generic_string());
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  // The names of a directory in the order the platform lists them ("." and ".." left out).
  std::vector<std::string> ListingOrder(const std::string& relative) const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(Path(relative), error))
      names.push_back(entry.path().filename().string());
    return names;
  }

#ifdef _WIN32
  // Starts cvnvf in the root and kills it (TerminateProcess) after the given time, or lets it
  // finish.
  void RunAndKill(int microseconds) const {
    const HANDLE null = OpenForChild(base_ + "/null.txt");
    const HANDLE process = Start({}, root_, null, null);
    if (process != nullptr) {
      ::Sleep(static_cast<DWORD>(microseconds / 1000));
      ::TerminateProcess(process, 137);
      ::WaitForSingleObject(process, INFINITE);
      ::CloseHandle(process);
    }
    ::CloseHandle(null);
  }

  // Runs cvnvf with the arguments in where; its standard error and output pass through files in
  // base. The options that need POSIX (file size and address space limits, another user) are not
  // available here.
  static RunResult RunBinary(const std::string& where, const std::string& base,
                             const std::vector<std::string>& arguments, const RunOptions& options) {
    const std::string errPath = base + "/stderr.txt";
    const std::string outPath = base + "/stdout.txt";
    RunResult result;
    if (options.asUnprivilegedUser || options.fileSizeLimit > 0 || options.addressSpace > 0) {
      ADD_FAILURE() << "run options that need POSIX";
      return result;
    }
    const HANDLE err = OpenForChild(errPath);
    const HANDLE out = OpenForChild(outPath);
    const HANDLE process = Start(arguments, where, err, out);
    ::CloseHandle(err);
    ::CloseHandle(out);
    if (process == nullptr)
      return result;
    ::WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process, &code);
    ::CloseHandle(process);
    result.status = static_cast<int>(code);
    result.err = ReadWhole(errPath);
    result.out = ReadWhole(outPath);
    return result;
  }
#else
  // Starts cvnvf in the root and kills it (SIGKILL) after the given time, or lets it finish.
  void RunAndKill(int microseconds) const {
    const pid_t child = ::fork();
    if (child == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      if (null < 0 || ::dup2(null, 2) < 0 || ::dup2(null, 1) < 0)
        ::_exit(200);
      if (::chdir(root_.c_str()) != 0)
        ::_exit(201);
      std::string binary = CVNVF_BINARY;
      char* argv[] = {binary.data(), nullptr};
      ::execv(binary.c_str(), argv);
      ::_exit(203);
    }
    ::usleep(static_cast<useconds_t>(microseconds));
    ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }

  // Runs cvnvf with the arguments in where; its standard error and output pass through files in
  // base.
  static RunResult RunBinary(const std::string& where, const std::string& base,
                             const std::vector<std::string>& arguments, const RunOptions& options) {
    const std::string errPath = base + "/stderr.txt";
    const std::string outPath = base + "/stdout.txt";
    const pid_t child = ::fork();
    if (child == 0) {
      const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (err < 0 || out < 0 || ::dup2(err, 2) < 0 || ::dup2(out, 1) < 0)
        ::_exit(200);
      if (::chdir(where.c_str()) != 0)
        ::_exit(201);
      if (options.fileSizeLimit > 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                           static_cast<rlim_t>(options.fileSizeLimit)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      if (options.addressSpace > 0) {
        const rlimit limit{static_cast<rlim_t>(options.addressSpace),
                           static_cast<rlim_t>(options.addressSpace)};
        ::setrlimit(RLIMIT_AS, &limit);
      }
      int binary = -1;
      if (options.asUnprivilegedUser && ::getuid() == 0) {
        binary = ::open(CVNVF_BINARY, O_RDONLY | O_CLOEXEC);
        if (binary < 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
          ::_exit(202);
      }
      ExecBinary(arguments, binary);
    }
    RunResult result;
    int status = 0;
    rusage usage{};
    while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    result.peakKilobytes = usage.ru_maxrss;
    result.err = ReadWhole(errPath);
    result.out = ReadWhole(outPath);
    return result;
  }

#endif

  // Runs cvnvf with the arguments in the relative directory (the root by default).
  RunResult Run(const std::vector<std::string>& arguments, const std::string& directory = "",
                const RunOptions& options = {}) const {
#ifndef _WIN32
    if (options.asUnprivilegedUser)
      MakeReachable();
#endif
    return RunBinary(directory.empty() ? root_ : Path(directory), base_, arguments, options);
  }

 private:
#ifdef _WIN32
  // A file the child inherits as its standard error or output, emptied first.
  static HANDLE OpenForChild(const std::string& path) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  // One argument as the Microsoft runtime splits a command line: quoted, with the backslashes
  // before a quote doubled.
  static std::string Quote(const std::string& argument) {
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
      backslashes = 0;
      quoted += c;
    }
    quoted.append(2 * backslashes, '\\');
    return quoted + "\"";
  }

  // cvnvf.exe stands beside the test executable.
  static std::string Binary() {
    char self[MAX_PATH];
    const DWORD length = ::GetModuleFileNameA(nullptr, self, sizeof self);
    std::string path(self, length);
    return path.substr(0, path.find_last_of("\\/") + 1) + "cvnvf.exe";
  }

  static HANDLE Start(const std::vector<std::string>& arguments, const std::string& where,
                      HANDLE err, HANDLE out) {
    const std::string binary = Binary();
    std::string commandLine = Quote(binary);
    for (const std::string& argument : arguments)
      commandLine += " " + Quote(argument);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = INVALID_HANDLE_VALUE;
    startup.hStdError = err;
    startup.hStdOutput = out;
    PROCESS_INFORMATION process{};
    // Under wine on a loaded machine a start now and then fails with ERROR_INTERNAL_ERROR before
    // the child runs at all; nothing of the run has happened then, so it is tried again.
    for (int attempt = 1;; ++attempt) {
      if (::CreateProcessA(binary.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                           where.c_str(), &startup, &process))
        break;
      const DWORD error = ::GetLastError();
      if (error != ERROR_INTERNAL_ERROR || attempt == 5) {
        ADD_FAILURE() << "cannot start " << binary << ": " << error;
        return nullptr;
      }
      ::Sleep(100 * attempt);
    }
    ::CloseHandle(process.hThread);
    return process.hProcess;
  }
#else
  // Lets an unprivileged child reach the tree (mkdtemp makes the base private).
  void MakeReachable() const {
    ::chmod(base_.c_str(), 0777);
    ::chmod(root_.c_str(), 0777);
  }
#endif

  static std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string base_;
  std::string root_;
};

// The bytes of a file under tests/fixtures.
inline std::string Fixture(const std::string& name) {
  return TempDir::Read(CVNVF_SOURCE_DIR "/tests/fixtures/" + name);
}

// Header lines of the known versions.
inline const std::string kBetaHeader = "Norva Save Format v1.0T\n";
inline const std::string kV11Header = "Save Format v1.1\n";
inline const std::string kV12Header = "Save Format v1.2\n";
inline const std::string kV13Header = "Save Format v1.3\n";

// The paths of a run's "Error: Unknown version" lines, sorted: the files the walk selected, for
// trees whose files all hold a first line that no step takes.
inline std::vector<std::string> SelectedPaths(const RunResult& run) {
  std::vector<std::string> paths;
  const std::string prefix = "Error: Unknown version ";
  for (const std::string& line : run.ErrLines()) {
    if (line.rfind(prefix, 0) != 0)
      continue;
    paths.push_back(line.substr(prefix.size(), line.rfind(" (") - prefix.size()));
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace e2e
