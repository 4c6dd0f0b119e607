// LoadNVFile: the file-backed lexer. Open checks and records the version line, then reads the
// whole body into memory with few large reads, as the file stores it up to a Ctrl-Z byte, and
// hands it to the lexer, which drops a carriage return before a line feed as it reads.
#pragma once

#include <cstddef>

#include "platform/Memory.h"
#include "platform/TextFile.h"
#include "reader/LoadLexer.h"

class LoadNVFile : public LoadLexer {
  W_DECLARE_CLASS(LoadNVFile, LoadLexer)

 public:
  LoadNVFile();
  ~LoadNVFile() override;

  // Opens the file, reads its first line (at most 79 bytes, line end included) and checks it:
  // "Save Format v", an unsigned number, ".", an unsigned number (whitespace allowed before
  // each number; the rest of the line is ignored). Then makes the body's first character
  // current, at line 2, column 1. False when the file cannot be opened, is empty, has no
  // valid version line, or holds more than platform::kLargestTextFile bytes (also when it grew
  // past them while it was read). Throws std::bad_alloc when no room for the body can be had.
  bool Open(const char* path);
  // The same for the entry name of a directory held open (a regular file; a symbolic link under
  // the name is refused).
  bool Open(const platform::Directory& directory, const char* name);
  // The system error behind the last Open that failed, for a file refused as too large; 0
  // otherwise (the platform's last error then tells why the file could not be opened).
  int ErrorNumber() const { return errorNumber_; }

  // The open file the body was read from; a file that replaces it takes its permissions.
  const platform::InputFile& Source() const { return file_.File(); }
  // Hands that file over; the body stays.
  platform::InputFile TakeSource() { return file_.TakeFile(); }

  // The number of body bytes read (line ends as stored).
  std::size_t BodySize() const { return bodySize_; }
  // Hands the body's room to the caller once the body has been parsed (a converted text can be
  // written into it); the lexer has no input left. BodySize stays.
  platform::LargeRoom TakeBody();

  static constexpr int kHeaderLimit = 79;

 private:
  // Checks the version line of the file just opened and reads the body.
  bool ReadOpenFile();
  // Reads the rest of the file; a read error ends the body where it struck. False when the body
  // grew past the largest file that is read.
  bool ReadBody();

  platform::TextInput file_;
  platform::LargeRoom body_;
  std::size_t bodySize_ = 0;
  int errorNumber_ = 0;
};

// Checks a version line as the scan "%13c%u.%u" of a line that begins with "Save Format v"
// does; stores the two numbers and returns true when all three items convert.
bool ParseVersionLine(const char* line, SaveVersion& version);
