// DataLoad: the parse state. It is given a lexer (which has opened its input), and Parse reads
// the whole body into a save-item tree whose root block it owns, collecting every syntax and
// lexical error as a LoadError. Blocks of the tree ask it for the file's format version, so it
// must outlive all use of the tree, and its lexer must outlive it.
#pragma once

#include <memory>
#include <vector>

#include "model/SaveTree.h"
#include "reader/LoadError.h"
#include "reader/LoadLexer.h"
#include "reader/ValueCell.h"

class DataLoad final : public VersionSource {
 public:
  DataLoad();
  ~DataLoad();
  DataLoad(const DataLoad&) = delete;
  DataLoad& operator=(const DataLoad&) = delete;

  // The lexer is not owned.
  void SetLexer(LoadLexer* lexer) { lexer_ = lexer; }
  LoadLexer* Lexer() const { return lexer_; }

  // Destroys the root, all errors and the look-ahead value.
  void Reset();

  // The top-level block, set when the file rule was reduced; null otherwise.
  SaveBlock* Root() const { return root_.get(); }

  int ErrorCount() const { return static_cast<int>(errors_.size()); }
  const LoadError& ErrorAt(int index) const { return *errors_[static_cast<std::size_t>(index)]; }

  // The lexer's version line numbers (0.0 without a lexer).
  SaveVersion FormatVersion() const override;

  // For the parser.
  void SetRoot(std::unique_ptr<SaveBlock> root) { root_ = std::move(root); }
  void AddError(std::unique_ptr<LoadError> error) { errors_.push_back(std::move(error)); }
  YYSTYPE& LookAheadValue() { return lookAhead_; }
  bool LookAheadIsLexError() const { return lookAheadIsLexError_; }
  void SetLookAheadIsLexError(bool flag) { lookAheadIsLexError_ = flag; }

 private:
  LoadLexer* lexer_ = nullptr;
  std::unique_ptr<SaveBlock> root_;
  std::vector<std::unique_ptr<LoadError>> errors_;
  bool lookAheadIsLexError_ = false;
  YYSTYPE lookAhead_;
};

// Parses the body that the state's lexer serves (after Reset). Returns 0 when the body was
// accepted, possibly after errors that the recovery got past, and 1 when the parse was
// abandoned; the file is readable only with 0 and no errors.
int Parse(DataLoad& state);
