// SaveWriter: lays a save-item tree out in the canonical text layout of the current format.
// It knows the layout down to every blank, line break and escape and emits bytes only through
// three primitives, which a concrete writer (SaveNVFile) implements. Line breaks are single
// line feeds; the concrete writer decides how they are stored. A writer that stores them as
// carriage return + line feed itself can say so and take the layout's bytes in their stored
// form through WriteStored, so that they are not looked through for line feeds again. A writer
// may also lend the layout a room of its own (SetRoom, MakeRoom): the layout then assembles its
// lines there in their stored form, without a call per piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/WObject.h"
#include "foundation/WString.h"
#include "model/SaveTree.h"
#include "model/WStringList.h"

class SaveWriter : public WObject {
 public:
  // How the concrete writer stores a line break.
  enum class LineEnds { LineFeed, CrLf };

  // Depth 0; the version is the current format version; line breaks stored as line feeds.
  SaveWriter();
  explicit SaveWriter(LineEnds stored);
  // A writer of a piece of a layout that begins inside depth blocks.
  SaveWriter(LineEnds stored, std::int32_t depth);
  ~SaveWriter() override;

  // The output primitives. The bytes reach the output in the order of the calls.
  virtual void WriteBytes(const char* data, std::size_t length) = 0;
  virtual void WriteChar(char ch) = 0;
  // count copies of ch; a count of 0 (or less) writes nothing.
  virtual void WriteRepeated(char ch, int count) = 0;
  // Bytes already in their stored form: line breaks as the writer's LineEnds say. Where line
  // breaks are stored as line feeds, the stored form is the text itself.
  virtual void WriteStored(const char* data, std::size_t length) { WriteBytes(data, length); }

  std::int32_t Depth() const { return depth_; }
  std::int32_t Major() const { return major_; }
  std::int32_t Minor() const { return minor_; }

  // "Save Format v<major>.<minor>" and a line feed.
  WString HeaderText() const;

  // "@begin <tag>", then a blank and the quoted value when value is not null. A block directly
  // inside the root block is preceded by an empty line. Raises the depth.
  void BeginBlock(std::string_view tag, const char* value);
  // Lowers the depth and writes "@end;".
  void EndBlock();

  // One item line: the tag, then (when text is not null) a blank and the text, quoted or
  // verbatim, then ";".
  void WriteString(std::string_view tag, const char* text, bool quoted);
  // The same with a text that is always there.
  void WriteString(std::string_view tag, std::string_view text, bool quoted);
  void WriteInt(std::string_view tag, std::int32_t n);
  // The count values in decimal joined by "," without blanks.
  void WriteIntList(std::string_view tag, const std::int32_t* values, int count);
  void WriteRect(std::string_view tag, const SaveRect& rect);
  void WritePair(std::string_view tag, const SavePair& pair);
  // A code-style block without a name.
  void WriteLines(std::string_view tag, const WStringList& lines);
  // A code-style block at column 0: "@begin-code <tag>" (and the quoted name when name is not
  // null), an empty line, the lines without the blank lines at either end (the list itself is
  // not changed), an empty line and "@end-code;". An "@" that is the first character of a line
  // after blanks and tabs is doubled so that the reader does not take it for a command tag.
  void WriteCode(std::string_view tag, const char* name, const WStringList& lines);
  // The text in quoted form with escapes, cut into chunks joined by "+" line continuations.
  void WriteQuoted(std::string_view text);

 protected:
  // The lent room: bytes in their stored form go to next, up to end, and are the writer's
  // output from then on, after everything written before. The primitives of a writer that lends
  // a room write at RoomNext() and move it on.
  void SetRoom(char* next, char* end) {
    roomNext_ = next;
    roomEnd_ = end;
  }
  char* RoomNext() const { return roomNext_; }
  // Makes a room of at least more bytes at the output's end (by growing it or by handing on what
  // it holds) and sets it; false when the writer lends none that large: the layout then goes
  // through the primitives.
  virtual bool MakeRoom(std::size_t more);

 private:
  // The functions declared inline are defined, and used, where the layout is.
  // Where a piece of at most size bytes is assembled: in the lent room, or else in local.
  inline char* SpaceFor(std::size_t size, char* local);
  // The bytes from start to end, assembled where SpaceFor said, become output; nothing may be
  // written between the two calls.
  inline void Emit(char* start, char* end);
  // Bytes in their stored form, into the room where it has space for them.
  inline void Stored(const char* data, std::size_t length);
  // Text from the tree, which may hold line feeds of its own.
  void WriteText(std::string_view text);
  // Text of the layout itself, with no line feed in it.
  inline void WritePlain(std::string_view text);
  inline void WriteLineEnd();
  // The depth's indentation and the tag.
  void WriteIndentedTag(std::string_view tag);
  // Writes a line assembled from the layout and the tree, of length bytes at line, followed by
  // after (a character of the layout, none when zero) and a line end; line has room for 16
  // bytes behind length. lineFeed tells whether the tree's texts in it hold a line feed.
  inline void WriteAssembled(char* line, std::size_t length, char after, bool lineFeed);
  // The same where the line holds a line feed of the tree's texts: through the primitives.
  void WriteAssembledWithLineFeed(const char* line, std::size_t length, char after);
  // The quoted text, then after (layout text) and, when endLine, a line end.
  void WriteQuotedThen(std::string_view text, std::string_view after, bool endLine);
  bool LineEndsAreCrLf() const { return lineEnd_.size() == 2; }

  std::string_view lineEnd_;
  char* roomNext_ = nullptr;
  char* roomEnd_ = nullptr;

  std::int32_t depth_ = 0;
  std::int32_t major_;
  std::int32_t minor_;
};

// Writes every item, sub-block and code block of the block (items and sub-blocks in their
// stored order, then the code blocks), but not the block's own "@begin" and "@end;" lines.
// Known tags are spelled as the tag vocabulary spells them; unknown ones as stored.
void WriteBlockBody(const SaveBlock& block, SaveWriter& writer);
// The part of that body from its from-th to before its to-th entry, counting the items and
// sub-blocks first, then the code blocks: the bodies of consecutive parts, one after the other,
// are the whole body.
void WriteBlockBodyPart(const SaveBlock& block, int from, int to, SaveWriter& writer);

// Writes a whole root block: its "@begin" line with the tag exactly as stored, its body and
// its "@end;" line.
void WriteRootBlock(const SaveBlock& root, SaveWriter& writer);
