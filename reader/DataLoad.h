// DataLoad: the parse state. It is given a lexer (which has opened its input), and Parse reads
// the whole body into a save-item tree whose root block it owns, together with the format
// version of the file the root was read from, collecting every syntax and lexical error as a
// LoadError. The tree refers to nothing of the parse state or of the lexer, so either may go
// first; the lexer must outlive a Parse that reads from it.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "model/SaveTree.h"
#include "reader/LoadError.h"
#include "reader/LoadLexer.h"

class DataLoad final {
 public:
  DataLoad();
  ~DataLoad();
  DataLoad(const DataLoad&) = delete;
  DataLoad& operator=(const DataLoad&) = delete;

  // The lexer is not owned.
  void SetLexer(LoadLexer* lexer) { lexer_ = lexer; }
  LoadLexer* Lexer() const { return lexer_; }

  // Destroys the root and all errors; the version becomes 0.0.
  void Reset();

  // The top-level block, set when the file rule was reduced; null otherwise.
  SaveBlock* Root() const { return root_.get(); }
  // The version line numbers of the file the root was read from; 0.0 without a root.
  SaveVersion Version() const { return version_; }

  // By default a body of kPiecesFromBytes or more is parsed in pieces by up to kMostThreads
  // threads (the calling thread and those of the run's pool); a writer that lays out such a
  // tree on threads follows the same rule.
  static constexpr std::size_t kPiecesFromBytes = std::size_t{16} << 20;
  static constexpr unsigned kMostThreads = 16;
  // The threads of that rule in this run: the pool's and the calling one, at most kMostThreads;
  // 1 without a pool.
  static unsigned PieceThreads();

  // A body of at least fromBytes is parsed in up to pieces parts at once, with the tree and
  // errors of a parse in one; 0 pieces lets Parse choose (two to each thread), 1 parses on the
  // calling thread alone.
  void SetPieces(std::size_t fromBytes, unsigned pieces) {
    piecesFromBytes_ = fromBytes;
    pieces_ = pieces;
  }
  std::size_t PiecesFromBytes() const { return piecesFromBytes_; }
  unsigned Pieces() const { return pieces_; }
  // Whether the last Parse took its result from pieces (else it parsed the body in one).
  bool ParsedInPieces() const { return parsedInPieces_; }
  void SetParsedInPieces(bool inPieces) { parsedInPieces_ = inPieces; }

  int ErrorCount() const { return static_cast<int>(errors_.size()); }
  const LoadError& ErrorAt(int index) const { return *errors_[static_cast<std::size_t>(index)]; }

  // For the parser.
  void SetRoot(std::unique_ptr<SaveBlock> root, SaveVersion version) {
    root_ = std::move(root);
    version_ = root_ != nullptr ? version : SaveVersion{};
  }
  void AddError(std::unique_ptr<LoadError> error) { errors_.push_back(std::move(error)); }

 private:
  LoadLexer* lexer_ = nullptr;
  std::unique_ptr<SaveBlock> root_;
  SaveVersion version_;
  std::vector<std::unique_ptr<LoadError>> errors_;
  std::size_t piecesFromBytes_ = kPiecesFromBytes;
  unsigned pieces_ = 0;
  bool parsedInPieces_ = false;
};

// Parses the body that the state's lexer serves (after Reset). Returns 0 when the body was
// accepted, possibly after errors that the recovery got past, and 1 when the parse was
// abandoned; the file is readable only with 0 and no errors.
int Parse(DataLoad& state);
