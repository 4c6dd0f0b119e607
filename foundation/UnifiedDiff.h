// UnifiedDiff: the changes from one text to another as a unified diff, in the form `diff -u`
// writes and `patch` reads.
//
// Lines are compared and written as their bytes: a line is everything up to and with its line
// feed, so a carriage return before it is part of the line, and the last line may have no line
// feed (it is then followed by "\ No newline at end of file"). Each hunk shows three lines of
// context; changes that are at most six unchanged lines apart share one hunk. Within a change
// the removed lines come before the added ones.
//
// The comparison sets aside as changed every line that the other text does not hold at all, and
// finds a shortest edit script for the rest with Myers' O(ND) difference algorithm, in linear
// space. Where the search for one part of the script grows too costly, the part is split at the
// lines that occur once on each side (the longest run of them in one order on both), or else at
// the furthest point the search reached; after a work of a fixed multiple of the lines, what is
// left counts as changed throughout. The diff is then correct, if not the shortest, and no input
// takes long. Memory beyond the two texts is at most about 20 bytes for each of their lines.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// One side of a diff: its text, and its name for the header line ("a/form.wxf", or "/dev/null"
// for a file that is not there), which gives it as DiffName does.
struct DiffSide {
  std::string_view text;
  std::string_view name;
};

// Receives the diff text in pieces, in order.
using DiffWriter = std::function<void(std::string_view)>;

// Writes the diff from before to after through write: the "---" and "+++" header lines, then
// the hunks. Writes nothing when the texts are equal. False, with nothing written, when the
// memory for the comparison cannot be had, or when a text is 4 GiB or more.
bool WriteUnifiedDiff(const DiffSide& before, const DiffSide& after, const DiffWriter& write);

// The same as one text; empty when the texts are equal or the comparison could not be made.
std::string UnifiedDiff(const DiffSide& before, const DiffSide& after);

// A name as the lines of a diff give it: as it is, or, when it holds a space, a double quote, a
// backslash, a control byte or a byte from 0x80 up, in double quotes with C escapes (octal for
// the bytes that have no letter), as `diff` writes a header and `patch` reads it. So no name
// can end a line, or pass for another line of the diff.
std::string DiffName(std::string_view name);
