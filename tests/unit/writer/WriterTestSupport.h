// Shared pieces of the writer tests: a writer that records its output in memory and builders
// for small trees.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "model/SaveTree.h"
#include "writer/SaveWriter.h"

namespace writer_test {

// Keeps the bytes in memory (line feeds as they are) and every primitive call.
class RecordingWriter : public SaveWriter {
 public:
  void WriteBytes(const char* data, std::size_t length) override {
    // A run lands in both records, so a test can check the finished text and also how it was cut
    // into calls. WriteChar and WriteRepeated add to text alone, so the joined byteRuns can be
    // shorter than text.
    text.append(data, length);
    byteRuns.emplace_back(data, length);
  }
  void WriteChar(char ch) override { text += ch; }
  void WriteRepeated(char ch, int count) override {
    // A negative count, cast to std::size_t, would become a huge length. One arrives when EndBlock
    // is called once too often and the depth falls below zero.
    if (count > 0)
      text.append(static_cast<std::size_t>(count), ch);
  }

  std::string text;
  std::vector<std::string> byteRuns;  // one entry per WriteBytes call
};

inline std::unique_ptr<WStringList> MakeLines(std::initializer_list<const char*> lines) {
  auto list = std::make_unique<WStringList>();
  for (const char* line : lines)
    list->Append(WString(line));
  return list;
}

inline std::unique_ptr<SaveBlock> MakeBlock(const char* tag, const char* value = nullptr) {
  auto block = std::make_unique<SaveBlock>(tag);
  // Null and "" differ: without a value BeginBlock ends the line after the tag, while an empty
  // value is written as a pair of quotes.
  if (value != nullptr)
    block->SetString(std::make_unique<WString>(value));
  return block;
}

inline std::unique_ptr<SaveItem> MakeInt(const char* tag, std::int32_t n) {
  auto item = std::make_unique<SaveItem>(tag);
  item->SetInt(n);
  return item;
}

inline std::unique_ptr<SaveItem> MakeBool(const char* tag, bool flag) {
  auto item = std::make_unique<SaveItem>(tag);
  item->SetBool(flag);
  return item;
}

inline std::unique_ptr<SaveItem> MakeQuoted(const char* tag, const char* text) {
  auto item = std::make_unique<SaveItem>(tag);
  item->SetString(std::make_unique<WString>(text));
  return item;
}

inline std::unique_ptr<SaveItem> MakeIdent(const char* tag, const char* text) {
  auto item = MakeQuoted(tag, text);
  // Set after MakeQuoted has stored the text, so Ident is the type the item ends with.
  item->SetType(SaveItemType::Ident);
  return item;
}

inline std::unique_ptr<SaveItem> MakeRect(const char* tag, std::int32_t a, std::int32_t b,
                                          std::int32_t c, std::int32_t d) {
  auto item = std::make_unique<SaveItem>(tag);
  auto rect = std::make_unique<SaveRect>();
  // The order of the arguments is the order in the output: for tag R and the values 1, 2, 3, 4
  // WriteRect gives "R 1,2,3,4;".
  rect->values[0] = a;
  rect->values[1] = b;
  rect->values[2] = c;
  rect->values[3] = d;
  item->SetRect(std::move(rect));
  return item;
}

inline std::unique_ptr<SaveItem> MakePair(const char* tag, std::int32_t a, std::int32_t b) {
  auto item = std::make_unique<SaveItem>(tag);
  auto pair = std::make_unique<SavePair>();
  pair->values[0] = a;
  pair->values[1] = b;
  item->SetPair(std::move(pair));
  return item;
}

inline std::unique_ptr<SaveItem> MakeLinesItem(const char* tag,
                                               std::initializer_list<const char*> lines) {
  auto item = std::make_unique<SaveItem>(tag);
  item->SetLines(MakeLines(lines));
  return item;
}

inline std::unique_ptr<SaveCode> MakeCode(const char* name,
                                          std::initializer_list<const char*> lines) {
  auto code = std::make_unique<SaveCode>();
  // A null name leaves the code unnamed; an empty one is still set as a name.
  if (name != nullptr)
    code->SetName(std::make_unique<WString>(name));
  code->SetLines(MakeLines(lines));
  return code;
}

// The lines joined as the file stores them: each followed by carriage return + line feed.
inline std::string FileLines(std::initializer_list<std::string> lines) {
  // The lines "a" and "" give "a\r\n\r\n", and an empty list gives an empty text. A line feed
  // inside a line is not converted.
  std::string text;
  for (const std::string& line : lines)
    text += line + "\r\n";
  return text;
}

}  // namespace writer_test
