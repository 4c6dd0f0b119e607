// Loading a save file into a tree and writing a tree back, as a conversion step does; shared by
// the round-trip tests and the load fuzzer. Needs the reader.
#pragma once

#include <string>

#include "reader/DataLoad.h"
#include "reader/LoadError.h"
#include "reader/LoadNVFile.h"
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

}  // namespace round_trip
