// Loading a save file into a tree and writing a tree back, as a conversion step does; shared by
// the round-trip tests and the load fuzzer. Needs the reader.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "reader/DataLoad.h"
#include "reader/LoadError.h"
#include "reader/LoadNVFile.h"
#include "tests/unit/writer/TreeEquality.h"
#include "writer/SaveNVFile.h"

namespace round_trip {

// A file read into a tree. The parse state, which owns the tree, goes before the loader.
class LoadedFile {
 public:
  // True when the file was read without load errors; otherwise why holds the errors.
  bool Load(const std::string& path, std::string& why) {
    if (!loader_.Open(path.c_str())) {
      why = "cannot open " + path;
      return false;
    }
    state_.SetLexer(&loader_);
    const int result = Parse(state_);
    for (int i = 0; i < state_.ErrorCount(); ++i) {
      why += RenderLoadError(state_.ErrorAt(i), path.c_str()).CStr();
      why += "\n";
    }
    if (result != 0 || state_.ErrorCount() != 0 || state_.Root() == nullptr) {
      if (why.empty())
        why = "parse abandoned without errors";
      return false;
    }
    return true;
  }
  const SaveBlock& Root() const { return *state_.Root(); }

 private:
  LoadNVFile loader_;
  DataLoad state_;
};

// Writes a whole tree to path as a conversion step does; true when the file stands complete.
inline bool WriteTree(const SaveBlock& root, const std::string& path) {
  SaveNVFile writer;
  if (!writer.Open(path.c_str()))
    return false;
  WriteRootBlock(root, writer);
  return writer.Close();
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The round trip of a tree that loaded without errors: it is written to firstPath, the written
// file loads without errors to an equal tree, and that tree written to secondPath gives the same
// bytes. Returns what went wrong, or the empty text; written receives the first output.
inline std::string RoundTripProblem(const SaveBlock& root, const std::string& firstPath,
                                    const std::string& secondPath, std::string& written) {
  if (!WriteTree(root, firstPath))
    return "the tree could not be written";
  written = ReadAll(firstPath);
  if (written.rfind("Save Format v1.3\r\n", 0) != 0)
    return "the header line is wrong";
  LoadedFile reloaded;
  std::string why;
  if (!reloaded.Load(firstPath, why))
    return "the written file does not load:\n" + why;
  if (!tree_equality::SameTree(root, reloaded.Root(), why))
    return "the trees differ: " + why;
  if (!WriteTree(reloaded.Root(), secondPath))
    return "the reloaded tree could not be written";
  if (ReadAll(secondPath) != written)
    return "the second write gives other bytes";
  return "";
}

}  // namespace round_trip
