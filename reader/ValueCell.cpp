/*
 * Ends the life of whichever union member kind_ names, and hands rectangles and pairs out by
 * value.
 */
#include "reader/ValueCell.h"

// On return kind_ still names the dead member; unless the caller resets it, the next Destroy would
// destroy that member twice.
void YYSTYPE::DestroyHeld() {
  switch (kind_) {
    case CellKind::Text:
      text_.~WString();
      break;
    case CellKind::ItemList:
      itemList_.~SaveItemList();
      break;
    case CellKind::CodeList:
      codeList_.~SaveCodeList();
      break;
    case CellKind::Item:
      item_.~unique_ptr();
      break;
    case CellKind::Code:
      code_.~unique_ptr();
      break;
    case CellKind::Block:
      block_.~unique_ptr();
      break;
    case CellKind::Number:
    case CellKind::Rect:
    case CellKind::Pair:
      break;
  }
}

SaveRect YYSTYPE::TakeRect() {
  if (kind_ != CellKind::Rect)
    return SaveRect{};
  // Copied before Clear, which writes number_ over the same union bytes.
  const SaveRect out = rect_;
  Clear();
  return out;
}

SavePair YYSTYPE::TakePair() {
  if (kind_ != CellKind::Pair)
    return SavePair{};
  const SavePair out = pair_;
  Clear();
  return out;
}
