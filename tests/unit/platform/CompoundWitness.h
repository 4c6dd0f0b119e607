// Independent witnesses for compound-file tests: files written by other programs (libgsf's
// `gsf createole`, and tests/tools/make_compound.py, which writes the format's bytes itself and
// can damage them on purpose) and read back by python3-olefile (tests/tools/dump_compound.py).
// The tools are installed by scripts/install-deps.sh; a missing tool fails the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace compound_witness {

// Debian's python3-olefile belongs to the system interpreter, whatever else is on the path.
inline const char* Python() {
  return "/usr/bin/python3";
}

inline std::string Tool(const std::string& name) {
  return std::string(CVNVF_SOURCE_DIR) + "/tests/tools/" + name;
}

inline std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs a shell command; true when it exits with status 0. Its output goes to the test's log.
inline bool Run(const std::string& command) {
  const int status = std::system(command.c_str());
  EXPECT_EQ(status, 0) << command;
  return status == 0;
}

// Writes the compound file that design describes (the JSON of make_compound.py) to path.
inline bool MakeCompound(const TempDir& dir, const std::string& design, const std::string& path) {
  const std::string designPath = dir.Write("design.json", design);
  return Run(std::string(Python()) + " " + Quoted(Tool("make_compound.py")) + " build " +
             Quoted(designPath) + " " + Quoted(path));
}

// Sets the root entry's class ID; hex is the 16 bytes as the file stores them.
inline bool SetClassId(const std::string& path, const std::string& hex) {
  return Run(std::string(Python()) + " " + Quoted(Tool("make_compound.py")) + " set-clsid " +
             Quoted(path) + " " + hex);
}

// Writes a compound file with libgsf: one stream per (name, bytes), in the root storage.
inline bool GsfCreate(const TempDir& dir, const std::string& path,
                      const std::vector<std::pair<std::string, std::string>>& streams) {
  const std::string sources = dir / "gsf-sources";
  std::filesystem::create_directories(sources);
  std::string command = "cd " + Quoted(sources) + " && gsf createole " + Quoted(path);
  for (const auto& [name, bytes] : streams) {
    dir.Write("gsf-sources/" + name, bytes);
    command += " " + Quoted(name);
  }
  return Run(command + " >/dev/null 2>&1");
}

// True when libgsf lists the file (a second implementation opens it).
inline bool GsfOpens(const std::string& path) {
  return Run("gsf list " + Quoted(path) + " >/dev/null");
}

// What olefile reads: the directory lines, and each stream's bytes by its entry index.
struct Dump {
  bool ok = false;
  std::string directory;
  std::map<int, std::string> streams;
  std::map<std::string, int> indexOf;  // by the stream's path ("Storage/Stream")
};

inline Dump DumpCompound(const std::string& path) {
  Dump dump;
  TempDir out;
  const std::string listing = out / "listing.txt";
  if (!Run(std::string(Python()) + " " + Quoted(Tool("dump_compound.py")) + " " + Quoted(path) +
           " " + Quoted(out.Path()) + " > " + Quoted(listing)))
    return dump;
  std::istringstream lines(TempDir::Read(listing));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("stream ", 0) != 0) {
      dump.directory += line + "\n";
      continue;
    }
    const int index = std::stoi(line.substr(7));
    dump.streams[index] = TempDir::Read(out / (std::to_string(index) + ".bin"));
    dump.indexOf[line.substr(line.find(' ', 7) + 1)] = index;
  }
  dump.ok = true;
  return dump;
}

// The bytes make_compound.py writes for {"size": size, "seed": seed}.
inline std::string Pattern(std::size_t size, int seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(seed)) % 251);
  return bytes;
}

// The class ID of the object-list files, as the file stores it.
inline constexpr const char* kOleListClassIdHex = "f09385f01100cd00978e00805f789515";

}  // namespace compound_witness
