#include "driver/ExcludePattern.h"

#include <cstddef>
#include <utility>

#include "platform/FileSystem.h"

namespace {

using Byte = unsigned char;

// A bracket expression of a pattern component: where it ends and whether it holds one byte.
struct Bracket {
  bool closed = false;   // false: no ']' ends it, and its '[' stands for itself
  std::size_t end = 0;   // the position after its ']'
  bool matches = false;  // whether the byte is in the set (negation applied)
};

// Reads the bracket expression that begins at pattern[open] (a '[') against one byte.
// bracket -> '[' ( '!' | '^' )? ']'? ( byte | byte '-' byte )* ']'
Bracket ReadBracket(std::string_view pattern, std::size_t open, Byte byte) {
  Bracket bracket;
  std::size_t i = open + 1;
  const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
  if (negated)
    ++i;
  bool inSet = false;
  for (bool first = true; i < pattern.size(); first = false) {
    const Byte low = static_cast<Byte>(pattern[i]);
    if (low == ']' && !first) {
      bracket.closed = true;
      bracket.end = i + 1;
      bracket.matches = inSet != negated;
      return bracket;
    }
    Byte high = low;
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      high = static_cast<Byte>(pattern[i + 2]);
      i += 3;
    } else {
      i += 1;
    }
    if (low <= byte && byte <= high)
      inSet = true;
  }
  return bracket;
}

// Whether the element of pattern at position p (one byte, '?' or a bracket expression) takes
// the byte; next is set to the position after it.
bool TakesByte(std::string_view pattern, std::size_t p, Byte byte, std::size_t& next) {
  if (pattern[p] == '?') {
    next = p + 1;
    return true;
  }
  if (pattern[p] == '[') {
    const Bracket bracket = ReadBracket(pattern, p, byte);
    if (bracket.closed) {
      next = bracket.end;
      return bracket.matches;
    }
  }
  next = p + 1;
  return static_cast<Byte>(pattern[p]) == byte;
}

// Matches one component (no '/' in either). Every element but '*' takes exactly one byte, so
// when a later part fails it is enough to let the last '*' take one byte more and go on.
bool MatchesComponent(std::string_view pattern, std::string_view text) {
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t starP = std::string_view::npos;  // the element after the last '*'
  std::size_t starT = 0;                       // where the text after that '*' begins
  while (t < text.size()) {
    std::size_t next = 0;
    if (p < pattern.size() && pattern[p] == '*') {
      starP = ++p;
      starT = t;
    } else if (p < pattern.size() && TakesByte(pattern, p, static_cast<Byte>(text[t]), next)) {
      p = next;
      ++t;
    } else if (starP != std::string_view::npos) {
      p = starP;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*')
    ++p;
  return p == pattern.size();
}

// The part of text before the next '/' from position from; from moves past that '/' (or to
// the end).
std::string_view NextComponent(std::string_view text, std::size_t& from) {
  const std::size_t slash = text.find('/', from);
  const std::size_t end = slash == std::string_view::npos ? text.size() : slash;
  const std::string_view component = text.substr(from, end - from);
  from = slash == std::string_view::npos ? text.size() + 1 : slash + 1;
  return component;
}

}  // namespace

bool MatchesPattern(std::string_view pattern, std::string_view text) {
  // No element but '/' takes a '/': the pattern and the text have as many components, and each
  // component of the text matches the pattern's.
  std::size_t p = 0;
  std::size_t t = 0;
  while (p <= pattern.size() && t <= text.size()) {
    if (!MatchesComponent(NextComponent(pattern, p), NextComponent(text, t)))
      return false;
  }
  return p > pattern.size() && t > text.size();
}

bool ExcludePatterns::Add(std::string_view pattern) {
  Pattern added;
  added.text = pattern;
  if (platform::PathSeparator() == '\\') {
    for (char& c : added.text) {
      if (c == '\\')
        c = '/';
    }
  }
  while (!added.text.empty() && added.text.back() == '/') {
    added.text.pop_back();
    added.directoriesOnly = true;
  }
  if (added.text.empty())
    return false;
  patterns_.push_back(std::move(added));
  return true;
}

bool ExcludePatterns::LeavesOut(std::string_view name, std::string_view pathBelow,
                                bool isDirectory) const {
  for (const Pattern& pattern : patterns_) {
    if (pattern.directoriesOnly && !isDirectory)
      continue;
    if (MatchesPattern(pattern.text, name) || MatchesPattern(pattern.text, pathBelow))
      return true;
  }
  return false;
}
