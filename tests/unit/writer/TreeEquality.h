// Compares two save-item trees as the writer sees them: tags by their written spelling (a known
// tag in any letter case equals the vocabulary's spelling), values by type and content, code
// lines without the blank lines at either end, a missing name or text as the empty one. Used by
// the round-trip tests and the load fuzzer.
#pragma once

#include <string>

#include "model/SaveTree.h"
#include "model/TagVocabulary.h"
#include "model/WStringList.h"

namespace tree_equality {

// Walks two trees side by side and stops at the first difference, which it describes in the
// caller's string. SameTree compares the roots' tags and hands over to SameBlock, which calls
// SameItem for each pair of items; SameItem calls SameBlock again for nested blocks. The reason is
// filled in only when the result is false, and gains the enclosing tags on the way back up. Tags
// below the root are compared through WrittenTag, which falls back to the stored spelling when the
// vocabulary has no name for the tag.
inline std::string WrittenTag(const SaveItem& item) {
  const char* name = TagNameOf(TagIdOf(item.GetTag().CStr()));
  return name != nullptr ? name : item.GetTag().CStr();
}

// The copy goes through a C string, so a text counts up to its first zero byte.
inline std::string TextOf(const WString* text) {
  return text != nullptr ? text->CStr() : "";
}

// Compares only the range from the first to the last nonblank line, the end being exclusive: {"",
// "a", ""} gives 1 to 2 and equals {"a"} with 0 to 1. Blank lines between others do count.
inline bool SameLines(const WStringList* a, const WStringList* b, std::string& why) {
  // Stands in for a null list, so a missing list equals an empty or wholly blank one.
  WStringList none;
  const WStringList& x = a != nullptr ? *a : none;
  const WStringList& y = b != nullptr ? *b : none;
  int xFirst = 0, xLast = 0, yFirst = 0, yLast = 0;
  x.NonBlankRange(xFirst, xLast);
  y.NonBlankRange(yFirst, yLast);
  if (xLast - xFirst != yLast - yFirst) {
    why = "line counts differ";
    return false;
  }
  for (int i = 0; i < xLast - xFirst; ++i) {
    if (!(x.At(xFirst + i) == y.At(yFirst + i))) {
      why = std::string("line differs: '") + x.At(xFirst + i).CStr() + "' / '" +
            y.At(yFirst + i).CStr() + "'";
      return false;
    }
  }
  return true;
}

// Declared ahead because SameItem and SameBlock call each other.
inline bool SameBlock(const SaveBlock& a, const SaveBlock& b, std::string& why);

inline bool SameItem(const SaveItem& a, const SaveItem& b, std::string& why) {
  if (WrittenTag(a) != WrittenTag(b)) {
    why = "tags differ: " + WrittenTag(a) + " / " + WrittenTag(b);
    return false;
  }
  const SaveBlock* aBlock = a.AsBlock();
  const SaveBlock* bBlock = b.AsBlock();
  // Past this check both are blocks or neither is, so testing one pointer is enough below.
  if ((aBlock != nullptr) != (bBlock != nullptr)) {
    why = "block and item under tag " + WrittenTag(a);
    return false;
  }
  if (aBlock != nullptr) {
    if (!SameBlock(*aBlock, *bBlock, why)) {
      // Builds a path from the inside out, such as "Object > Item > values differ under tag
      // LineNum". The root's tag is not part of it.
      why = WrittenTag(a) + " > " + why;
      return false;
    }
    return true;
  }
  // The getters below are chosen by a's type alone, so the types must agree first. An identifier
  // and a quoted string with the same text differ.
  if (a.GetType() != b.GetType()) {
    why = "types differ under tag " + WrittenTag(a);
    return false;
  }
  bool same = true;
  switch (a.GetType()) {
    case SaveItemType::Bool:
      same = a.GetBool() == b.GetBool();
      break;
    case SaveItemType::Int:
      same = a.GetInt() == b.GetInt();
      break;
    case SaveItemType::Ident:
    case SaveItemType::QuotedString:
      same = TextOf(a.GetString()) == TextOf(b.GetString());
      break;
    case SaveItemType::Rect: {
      // A missing rectangle compares as a default-constructed one.
      SaveRect none;
      const SaveRect& x = a.GetRect() != nullptr ? *a.GetRect() : none;
      const SaveRect& y = b.GetRect() != nullptr ? *b.GetRect() : none;
      for (int i = 0; i < 4; ++i)
        same = same && x.values[i] == y.values[i];
      break;
    }
    case SaveItemType::Pair: {
      SavePair none;
      const SavePair& x = a.GetPair() != nullptr ? *a.GetPair() : none;
      const SavePair& y = b.GetPair() != nullptr ? *b.GetPair() : none;
      same = x.values[0] == y.values[0] && x.values[1] == y.values[1];
      break;
    }
    case SaveItemType::Lines:
      // Returns at once to keep the precise reason, which the general message at the end would
      // replace.
      if (!SameLines(a.GetLines(), b.GetLines(), why)) {
        why = WrittenTag(a) + ": " + why;
        return false;
      }
      break;
    case SaveItemType::NoType:
      break;
  }
  if (!same)
    why = "values differ under tag " + WrittenTag(a);
  return same;
}

inline bool SameBlock(const SaveBlock& a, const SaveBlock& b, std::string& why) {
  // Unlike an item's text or a code block's name, a missing block value is not the same as an
  // empty one.
  if ((a.GetString() == nullptr) != (b.GetString() == nullptr) ||
      TextOf(a.GetString()) != TextOf(b.GetString())) {
    why = "block values differ";
    return false;
  }
  // Equal counts make each index of the loop valid in both blocks. Items are compared by position,
  // so a different order is a difference.
  if (a.ItemCount() != b.ItemCount()) {
    why = "item counts differ";
    return false;
  }
  for (int i = 0; i < a.ItemCount(); ++i) {
    if (!SameItem(*a.ItemAt(i), *b.ItemAt(i), why))
      return false;
  }
  if (a.CodeCount() != b.CodeCount()) {
    why = "code block counts differ";
    return false;
  }
  for (int i = 0; i < a.CodeCount(); ++i) {
    const SaveCode& x = *a.CodeAt(i);
    const SaveCode& y = *b.CodeAt(i);
    if (TextOf(x.GetName()) != TextOf(y.GetName())) {
      why = "code block names differ";
      return false;
    }
    if (!SameLines(x.GetLines(), y.GetLines(), why)) {
      why = "code block " + TextOf(x.GetName()) + ": " + why;
      return false;
    }
  }
  return true;
}

// Two whole trees: the root tags are written as stored, so they must be equal exactly.
inline bool SameTree(const SaveBlock& a, const SaveBlock& b, std::string& why) {
  if (!(a.GetTag() == b.GetTag())) {
    why = std::string("root tags differ: ") + a.GetTag().CStr() + " / " + b.GetTag().CStr();
    return false;
  }
  return SameBlock(a, b, why);
}

}  // namespace tree_equality
