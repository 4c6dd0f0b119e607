// Small builders for the trees the v1.2 passes work on, and a reader of their text values.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>

#include "model/SaveTree.h"

namespace pass_trees {

inline std::unique_ptr<SaveItem> TextItem(const char* tag, const char* text,
                                          SaveItemType type = SaveItemType::QuotedString) {
  auto item = std::make_unique<SaveItem>(tag);
  item->SetString(std::make_unique<WString>(text));
  item->SetType(type);
  return item;
}

inline std::unique_ptr<SaveItem> IntItem(const char* tag, int value) {
  auto item = std::make_unique<SaveItem>(tag);
  item->SetInt(value);
  return item;
}

// A block with a text value (none when value is null).
inline std::unique_ptr<SaveBlock> Block(const char* tag, const char* value,
                                        SaveItemType type = SaveItemType::QuotedString) {
  auto block = std::make_unique<SaveBlock>(tag);
  if (value != nullptr) {
    block->SetString(std::make_unique<WString>(value));
    block->SetType(type);
  }
  return block;
}

inline std::unique_ptr<SaveBlock> Event(const char* name, const char* functionName) {
  auto event = Block("Event", name);
  if (functionName != nullptr)
    event->AppendItem(TextItem("FunctionName", functionName));
  return event;
}

inline SaveCode& AddCode(SaveBlock& root, const char* name,
                         std::initializer_list<const char*> lines) {
  auto code = std::make_unique<SaveCode>();
  if (name != nullptr)
    code->SetName(std::make_unique<WString>(name));
  auto list = std::make_unique<WStringList>();
  for (const char* line : lines)
    list->Append(WString(line));
  code->SetLines(std::move(list));
  SaveCode& added = *code;
  root.AppendCode(std::move(code));
  return added;
}

// The text value of an item as a std::string; "<none>" when it has no text value.
inline std::string Text(const SaveItem& item) {
  WString text;
  if (!item.CopyString(text))
    return "<none>";
  return text.CStr();
}

inline std::string Line(const SaveCode& code, int index) {
  return code.GetLines()->At(index).CStr();
}

inline std::string Name(const SaveCode& code) {
  return code.GetName() != nullptr ? code.GetName()->CStr() : "<none>";
}

}  // namespace pass_trees
