// The old tags of earlier formats and their version 1.3 names. Old tags are compared without
// regard to letter case; new tags are written as spelled here.
#pragma once

struct TagRename {
  const char* oldTag;
  const char* newTag;
};

constexpr int kTagRenameCount = 10;

// In the order in which they are tried.
constexpr TagRename TagRenames[kTagRenameCount] = {
    {"InplaceActive", "AllowInplaceActive"},
    {"DDXStructName", "FDXStructName"},
    {"DDXGenerateStruct", "FDXGenerateStruct"},
    {"DDXFieldName", "FDXFieldName"},
    {"DDXFieldType", "FDXFieldType"},
    {"DDXModifiedField", "FDXModifiedField"},
    {"DDXOnValue", "FDXCheckedValue"},
    {"DDXGenerateEnum", "FDXGenerateEnum"},
    {"DDXEnumName", "FDXEnumName"},
    {"DDXEnabled", "FDXEnabled"},
};
