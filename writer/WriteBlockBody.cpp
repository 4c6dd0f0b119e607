// The tree walk that feeds a block's contents to a writer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/Messages.h"
#include "model/TagVocabulary.h"
#include "writer/SaveWriter.h"

namespace {

// A known tag is written as the vocabulary spells it, whatever its letter case in the tree;
// any other tag as stored.
const char* WrittenName(const char* tag) {
  const char* name = TagNameOf(TagIdOf(tag));
  return name != nullptr ? name : tag;
}

// The written names of the tags met during one walk, remembered by the address of the tag's
// text. Items whose tags repeat mostly share one text (the reader gives a repeated identifier
// one representation), so most items cost no vocabulary lookup. The tree does not change during
// the walk, so an address stands for one text throughout.
class WrittenNames {
 public:
  std::string_view Of(const SaveItem& item) {
    const char* tag = item.GetTag().CStr();
    const std::size_t slot = (reinterpret_cast<std::uintptr_t>(tag) >> 4) & (kSlots - 1);
    if (tags_[slot] != tag) {
      tags_[slot] = tag;
      names_[slot] = WrittenName(tag);
    }
    return names_[slot];
  }

 private:
  static constexpr std::size_t kSlots = 512;
  std::array<const char*, kSlots> tags_{};
  std::array<std::string_view, kSlots> names_{};
};

void WriteBody(const SaveBlock& block, SaveWriter& writer, WrittenNames& names);

// The text of a string value; null when the item holds none. A null text reads as empty.
const char* ValueText(const SaveItem& item) {
  const WString* text = item.GetString();
  return text != nullptr ? text->CStr() : nullptr;
}

// The text of a string value as it is written: a null text reads as empty.
std::string_view WrittenText(const SaveItem& item) {
  const WString* text = item.GetString();
  return text != nullptr
             ? std::string_view(text->CStr(), static_cast<std::size_t>(text->ByteCount()))
             : std::string_view("");
}

const WStringList& LinesOrEmpty(const WStringList* lines) {
  static const WStringList kNoLines;
  return lines != nullptr ? *lines : kNoLines;
}

void WriteItem(const SaveItem& item, SaveWriter& writer, WrittenNames& names) {
  const std::string_view name = names.Of(item);
  if (const SaveBlock* block = item.AsBlock()) {
    writer.BeginBlock(name, ValueText(*block));
    WriteBody(*block, writer, names);
    writer.EndBlock();
    return;
  }
  switch (item.GetType()) {
    case SaveItemType::Bool:
      writer.WriteInt(name, item.GetBool() ? 1 : 0);
      break;
    case SaveItemType::Ident:
      writer.WriteString(name, WrittenText(item), false);
      break;
    case SaveItemType::NoType: {
      // The tag comes from the file: it is printed as text, never used as a format.
      WString warning("No type for tag ");
      warning.Append(item.GetTag());
      warning.Append("!\n");
      PrintText(warning.CStr());
      writer.WriteString(name, std::string_view(""), false);
      break;
    }
    case SaveItemType::Int:
      writer.WriteInt(name, item.GetInt());
      break;
    case SaveItemType::Rect: {
      const SaveRect* rect = item.GetRect();
      writer.WriteRect(name, rect != nullptr ? *rect : SaveRect{});
      break;
    }
    case SaveItemType::QuotedString:
      writer.WriteString(name, WrittenText(item), true);
      break;
    case SaveItemType::Lines:
      writer.WriteLines(name, LinesOrEmpty(item.GetLines()));
      break;
    case SaveItemType::Pair: {
      const SavePair* pair = item.GetPair();
      writer.WritePair(name, pair != nullptr ? *pair : SavePair{});
      break;
    }
  }
}

// The entries from to before to of the block's body: its items and sub-blocks, then its code
// blocks.
void WriteBodyPart(const SaveBlock& block, int from, int to, SaveWriter& writer,
                   WrittenNames& names) {
  const int items = block.ItemCount();
  for (int i = from; i < to && i < items; ++i)
    WriteItem(*block.ItemAt(i), writer, names);
  // A code block's tag is always written as "Code"; a code object always has a name.
  for (int i = from > items ? from - items : 0; i < to - items; ++i) {
    const SaveCode& code = *block.CodeAt(i);
    const WString* codeName = code.GetName();
    writer.WriteCode("Code", codeName != nullptr ? codeName->CStr() : "",
                     LinesOrEmpty(code.GetLines()));
  }
}

void WriteBody(const SaveBlock& block, SaveWriter& writer, WrittenNames& names) {
  WriteBodyPart(block, 0, block.ItemCount() + block.CodeCount(), writer, names);
}

}  // namespace

void WriteBlockBody(const SaveBlock& block, SaveWriter& writer) {
  WrittenNames names;
  WriteBody(block, writer, names);
}

void WriteBlockBodyPart(const SaveBlock& block, int from, int to, SaveWriter& writer) {
  WrittenNames names;
  WriteBodyPart(block, from, to, writer, names);
}

void WriteRootBlock(const SaveBlock& root, SaveWriter& writer) {
  writer.BeginBlock(root.GetTag().CStr(), ValueText(root));
  WriteBlockBody(root, writer);
  writer.EndBlock();
}
