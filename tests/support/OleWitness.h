// Compound files for the tests, built and read by programs other than cvnvf: libgsf's
// `gsf createole` writes them, python3-olefile reads them (tests/tools/ole_witness.py). Both
// are installed by scripts/install-deps.sh; a missing one makes the tests fail, not skip.
//
// Also the bytes of the "WOleObjectList" stream in its two layouts.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace ole {

// The class ID of the compound files beside forms.
inline const std::string kOleSaveFileClass = "F08593F0-0011-00CD-978E-00805F789515";
inline const std::string kObjectList = "WOleObjectList";

// Runs a program with its arguments; returns its exit status and puts its standard output into
// out. No shell is involved, so any byte of a path is passed as it is.
inline int RunProgram(const std::vector<std::string>& argv, std::string& out) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0)
    return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipeEnds[1], 1);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    std::vector<std::string> copies(argv);
    std::vector<char*> pointers;
    for (std::string& argument : copies)
      pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    ::execv(pointers[0], pointers.data());
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  out.clear();
  char buffer[4096];
  ssize_t got = 0;
  while ((got = ::read(pipeEnds[0], buffer, sizeof buffer)) != 0) {
    if (got > 0)
      out.append(buffer, static_cast<std::size_t>(got));
    else if (errno != EINTR)
      break;
  }
  ::close(pipeEnds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The Debian Python, which python3-olefile is installed for (another python3 may come first on
// the path).
inline std::vector<std::string> Witness() {
  return {"/usr/bin/python3", CVNVF_SOURCE_DIR "/tests/tools/ole_witness.py"};
}

// Builds the compound file path with the given root class ID ("" for none) and root streams
// (name -> bytes). The streams' files are written into scratch, a directory of their own.
inline bool Create(const std::string& path, const std::string& classId,
                   const std::map<std::string, std::string>& streams, const std::string& scratch) {
  std::filesystem::create_directories(scratch);
  std::vector<std::string> argv = Witness();
  argv.insert(argv.end(),
              {"create", path, classId.empty() ? "00000000-0000-0000-0000-000000000000" : classId});
  for (const auto& [name, bytes] : streams) {
    const std::string file = scratch + "/" + name;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    argv.push_back(file);
  }
  std::string ignored;
  return RunProgram(argv, ignored) == 0;
}

// olefile's view of a compound file: one line per directory entry (kind, path, class ID, state
// bits, times, a stream's bytes in hex as the last field), the root's first. Empty when olefile
// cannot read the file.
inline std::vector<std::string> Dump(const std::string& path) {
  std::vector<std::string> argv = Witness();
  argv.insert(argv.end(), {"dump", path});
  std::string out;
  std::vector<std::string> lines;
  if (RunProgram(argv, out) != 0)
    return lines;
  std::string line;
  for (char c : out) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  return lines;
}

// The dump with the bytes of the named root stream replaced, as the converter should leave it.
inline std::vector<std::string> WithStream(std::vector<std::string> dump, const std::string& name,
                                           const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  const std::string prefix = "stream " + name + " ";
  for (std::string& line : dump) {
    if (line.rfind(prefix, 0) == 0)
      line = line.substr(0, line.rfind(' ') + 1) + (hex.empty() ? "-" : hex);
  }
  return dump;
}

inline void AppendWord(std::string& bytes, std::uint32_t word) {
  for (int shift = 0; shift < 32; shift += 8)
    bytes += static_cast<char>((word >> shift) & 0xFF);
}

// Record i of a test list: 48 bytes that differ from record to record and from list to list.
inline std::string Record(std::uint32_t i, std::uint32_t seed = 0) {
  std::string record;
  for (std::uint32_t b = 0; b < 48; ++b)
    record += static_cast<char>((i * 7 + b * 13 + seed * 31 + 1) & 0xFF);
  return record;
}

// The old layout: {n, word}, then the n records.
inline std::string OldList(std::uint32_t count, std::uint32_t word, std::uint32_t seed = 0) {
  std::string bytes;
  AppendWord(bytes, count);
  AppendWord(bytes, word);
  for (std::uint32_t i = 0; i < count; ++i)
    bytes += Record(i, seed);
  return bytes;
}

// The new layout of the same list: {12, n, word}, then {56, record, 0} for each record.
inline std::string NewList(std::uint32_t count, std::uint32_t word, std::uint32_t seed = 0) {
  std::string bytes;
  AppendWord(bytes, 12);
  AppendWord(bytes, count);
  AppendWord(bytes, word);
  for (std::uint32_t i = 0; i < count; ++i) {
    AppendWord(bytes, 56);
    bytes += Record(i, seed);
    AppendWord(bytes, 0);
  }
  return bytes;
}

}  // namespace ole
