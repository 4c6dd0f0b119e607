#include "reader/ValueCell.h"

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
      delete static_cast<SaveItem*>(object_);
      break;
    case CellKind::Code:
      delete static_cast<SaveCode*>(object_);
      break;
    case CellKind::Block:
      delete static_cast<SaveBlock*>(object_);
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
  const SaveRect out = rect_;
  Clear();
  return out;
}

SaveItemList YYSTYPE::TakeItemList() {
  if (kind_ != CellKind::ItemList)
    return SaveItemList{};
  SaveItemList out = std::move(itemList_);
  Clear();
  return out;
}

SaveCodeList YYSTYPE::TakeCodeList() {
  if (kind_ != CellKind::CodeList)
    return SaveCodeList{};
  SaveCodeList out = std::move(codeList_);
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
