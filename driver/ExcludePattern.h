// The patterns of --exclude: which files and directories the walk leaves out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// True when text matches pattern whole. Bytes are compared as they are (letter case counts),
// and '/' is matched only by a '/' of the pattern:
//   *       any run of bytes without '/', the empty run too
//   ?       any one byte but '/'
//   [set]   one byte but '/' that is in the set: single bytes and ranges ("a-z", by byte value);
//           "[!set]" and "[^set]" one that is not in it. A ']' first in the set stands for
//           itself, as does a '-' first or last; a '[' with no ']' after it in its component
//           stands for itself.
//   other   that byte itself; there is no escape character ("[*]" matches a '*').
bool MatchesPattern(std::string_view pattern, std::string_view text);

// The patterns of one run, in the order they were given.
class ExcludePatterns {
 public:
  // Adds a pattern as the command line gives it. A pattern that ends with '/' matches
  // directories only (the '/'s dropped). Where '\' is the path separator, it is read as '/'.
  // False, and nothing added, for a pattern that would match nothing: an empty one, or one of
  // '/'s alone.
  bool Add(std::string_view pattern);

  bool empty() const { return patterns_.empty(); }

  // True when an entry of the walk is left out: its name, or its path below the directory
  // being walked (with '/' between the names on every platform), matches a pattern.
  bool LeavesOut(std::string_view name, std::string_view pathBelow, bool isDirectory) const;

 private:
  struct Pattern {
    std::string text;
    bool directoriesOnly = false;
  };
  std::vector<Pattern> patterns_;
};
