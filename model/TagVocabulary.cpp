/*
 * Maps tag names to numeric ids and back over one fixed list, where a name's position is its id.
 * The first lookup by name, or the first request for the table, builds an index of chained hash
 * buckets; later calls share it and only read it. A lookup by name hashes the first three letters,
 * walks that bucket and compares in full without regard to ASCII case. The way from id to name
 * reads the list directly and needs no index. Compile-time checks tie the list to the ids that
 * code tests by number.
 */
#include "model/TagVocabulary.h"

#include <array>

namespace {

// The names in id order: the id of every entry is its position. "Res_String" stands twice
// (140 and 144); lookups by name always find 140.
constexpr const char* kTagNames[kTagCount] = {
    // 0-9
    "AcceleratorKeyState",
    "AcceleratorKeyCode",
    "BPInfo",
    "Breakpoint",
    "BreakpointList",
    "CFileList",
    "CFile",
    "Code",
    "CodeFile",
    "FunctionName",
    // 10-19
    "ColorRed",
    "ColorGreen",
    "ColorBlue",
    "CustomClassID",
    "DesignName",
    "DesignRect",
    "Event",
    "Form",
    "GencodeID",
    "GencodeSrcLine",
    // 20-29
    "InstIDName",
    "InstIDVal",
    "Item",
    "ItemCount",
    "IsDefault",
    "LastResID",
    "LineNum",
    "Menu",
    "NegotiatePosition",
    "Object",
    // 30-39
    "PopupMenu",
    "Popup",
    "Project",
    "ResID",
    "Separator",
    "TabIndex",
    "Target",
    "TargetFile",
    "TargetInfo",
    "TargetDependency",
    // 40-49
    "TargetDepTarget",
    "TargetDepDependent",
    "TargetInfoVersion",
    "TargetPchState",
    "TargetTwinFilesBlock",
    "TargetTwinFilesList",
    "TargetTwinFilesName",
    "Window",
    "TargetBlock",
    "TargetBreakOnStartup",
    // 50-59
    "TargetBreakBeforeStartup",
    "TargetBreakOnLoad",
    "TargetCommandLine",
    "TargetWidth",
    "TargetHeight",
    "TargetMainJavaClass",
    "TargetUseRealJavaConsole",
    "TargetSourcePath",
    "TargetRunRemote",
    "TargetRemoteLink",
    // 60-69
    "TargetLinkParm",
    "TargetLoadExports",
    "TargetDeferSymbols",
    "IDE_Int",
    "IDE_String",
    "IDE_Name",
    "IDE_Group",
    "IDE_FileName",
    "IDE_FileType",
    "IDE_DependNode",
    // 70-79
    "IDE_FileIndex",
    "IDE_RuleIndex",
    "IDE_Target",
    "IDE_FileList",
    "IDE_DependTree",
    "IDE_Target_UserData",
    "IDE_Target_RootNode",
    "IDE_Target_Name",
    "IDE_Target_Tmplt",
    "IDE_File",
    // 80-89
    "IDE_File_FileName",
    "IDE_File_FileType",
    "IDE_File_Index",
    "IDE_Depend",
    "IDE_Depend_Rule",
    "IDE_Depend_Index",
    "IDE_Depend_File",
    "IDE_Depend_Priority",
    "IDE_Depend_Userdata",
    "IDE_Depend_Uplink",
    // 90-99
    "IDE_Downlinks",
    "IDE_Downlink_Item",
    "IDE_Commands",
    "IDE_Depend_Always_UpToDate",
    "IDE_Command",
    "IDE_Command_Tool",
    "IDE_Command_Options",
    "IDE_Command_Def_Opt",
    "IDE_Template",
    "IDE_Rules",
    // 100-109
    "IDE_FileTypes",
    "IDE_Base",
    "IDE_IsRunable",
    "IDE_IsCharMode",
    "IDE_Defext",
    "IDE_DefName",
    "IDE_IsDll",
    "IDE_IsLib",
    "IDE_IsJava",
    "IDE_IsJavaApplet",
    // 110-119
    "IDE_Pch_name",
    "IDE_CfgBase",
    "IDE_CfgBase_Name",
    "IDE_CfgBase_Description",
    "IDE_BldRle",
    "IDE_BldRle_Target",
    "IDE_BldRle_Editor",
    "IDE_BldRle_Index",
    "IDE_BldRle_Cmds",
    "IDE_BldRle_DependTool",
    // 120-129
    "IDE_BldRle_InitCmds",
    "IDE_BldRle_Priority",
    "IDE_BldRle_Platform",
    "IDE_BldRle_Srcs",
    "IDE_BldRle_Src_Item",
    "IDE_BldRle_Many_To_One",
    "IDE_BldRle_Autodep",
    "IDE_BldRle_Base",
    "IDE_Platform",
    "IDE_Platform_Mask",
    // 130-139
    "IDE_FileTyp",
    "IDE_FileTyp_Name",
    "IDE_FileTyp_Exts",
    "IDE_FileTyp_Ext_Item",
    "IDE_FileTyp_Index",
    "IDE_FileTyp_Def_Dir",
    "Resources",
    "Res_Bitmap",
    "Res_Cursor",
    "Res_Icon",
    // 140-149
    "Res_String",
    "Res_FileName",
    "Res_Symbol",
    "Res_ID",
    "Res_String",
    "Res_UserPassThru",
    "Res_VersionInfo",
    "Res_FileMajorVersion",
    "Res_FileMinorVersion",
    "Res_ProductMajorVersion",
    // 150-159
    "Res_ProductMinorVersion",
    "Res_DebugFlag",
    "Res_PrereleaseFlag",
    "Res_FileOperatingSystem",
    "Res_FileType",
    "Res_FileSubtype",
    "Res_StringFileInfo",
    "Res_SFILanguage",
    "Res_SFICharset",
    "Res_SFIComments",
    // 160-169
    "Res_SFICompanyName",
    "Res_SFIFileDescription",
    "Res_SFIFileVersion",
    "Res_SFIInternal_Name",
    "Res_SFICopyrightNotice",
    "Res_SFITrademarkNotice",
    "Res_SFIOriginalFilename",
    "Res_SFIPrivateBuild",
    "Res_SFIProductName",
    "Res_SFIProductVersion",
    // 170-179
    "Res_SFISpecialBuild",
    "InstanceData",
    "UserFunction",
    "UserFunctionScope",
    "UserFunctionReturnType",
    "UserFunctionArglist",
    "GencodeFunction",
    "DebugBlock",
    "IsOpen",
    "State",
    // 180-189
    "Position",
    "RemoteLinkWindow",
    "AsmWindow",
    "LocalsWindow",
    "WatchesWindow",
    "FilescopeWindow",
    "CallsWindow",
    "ThreadWindow",
    "RegisterWindow",
    "MemoryWindow",
    // 190-199
    "MemoryType",
    "StackWindow",
    "MemoryAddress",
    "FPUWindow",
    "LookupAllSymbols",
    "SourcePath",
    "WatchExpression",
    "BreakOnStartup",
    "BreakOnDLLList",
    "WholeExpression",
    // 200-209
    "ShowThis",
    "SortVariables",
    "SortMembers",
    "NameWidth",
    "ValueWidth",
    "TypeWidth",
    "TypeInfo",
    "Field",
    "Struct",
    "OnTop",
    // 210-219
    "HasTop",
    "AutoExpand",
    "IsStruct",
    "Hex",
    "Decimal",
    "Char",
    "String",
    "Pointer",
    "Hide",
    "Private",
    // 220-229
    "Protected",
    "Compiler",
    "Function",
    "Inherited",
    "Static",
    "NorvaBlock",
    "NorvaWindow",
    "NorvaObjectsWindow",
    "NorvaTargetsWindow",
    "NorvaFilesWindow",
    // 230-239
    "NorvaMembersWindow",
    "TraceWindowPos",
    "TraceOptions",
    "RuntimeConsolePos",
    "PublicInstanceData",
    "PrivateInstanceData",
    "ProtectedInstanceData",
    "MainForm",
    "MainFile",
    "IncludedFile",
    // 240-249
    "PublicUserFunctionPrototypes",
    "ProtectedUserFunctionPrototypes",
    "PrivateUserFunctionPrototypes",
    "CPPPrefix",
    "HPPPrefix",
    "ClassContents",
    "ClassFile",
    "BaseClassList",
    "CPPPrefixBlock",
    "HPPPrefixBlock",
    // 250-259
    "ClassContentsBlock",
    "GeneratedClassContents",
    "BPFile",
    "BPTimeStamp",
    "BPFunction",
    "ClassesWindowPos",
    "ResourcesWindowPos",
    "FilesWindowPos",
    "MainWindowPos",
    "ObjectsWindowPos",
    // 260-269
    "TargetsWindowPos",
    "ObjectInspectorWindowPos",
    "Template",
    "Type",
    "Description",
    "Filename",
    "Exported",
    "VisibleFormList",
    "Name",
    "Caption",
    // 270-279
    "HintText",
    "Checked",
    "Disabled",
    "Default",
    "DDXStructName",
    "DDXGenerateStruct",
    "DDXFieldName",
    "DDXFieldType",
    "DDXModifiedField",
    "DDXOnValue",
    // 280-288
    "DDXGenerateEnum",
    "DDXEnumName",
    "DDXEnabled",
    "ComponentData",
    "OleSaveFile",
    "HasPopupMenu",
    "TCPage",
    "FormName",
    "ZZZZZZZZ",
};

// Compares with regard to letter case and is constexpr, as the static_asserts below need. It stops
// at the first difference or at the common end, so the final bytes are equal only when both texts
// ended together.
constexpr bool SameText(const char* a, const char* b) {
  for (; *a != '\0' && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

// Every id has a name (a short list would leave null names at its end), and the ids that code
// tests by number name the tags it means.
constexpr bool EveryIdNamed() {
  for (const char* name : kTagNames) {
    if (name == nullptr)
      return false;
  }
  return true;
}
static_assert(EveryIdNamed() && SameText(kTagNames[kTagCount - 1], "ZZZZZZZZ"),
              "kTagNames must hold one name per id, ending with ZZZZZZZZ");
// This pins positions 7, 29, 283 and 284 only. Two names swapped elsewhere in the list would still
// compile and silently trade their ids.
static_assert(SameText(kTagNames[kTagCode], "Code") && SameText(kTagNames[kTagObject], "Object") &&
                  SameText(kTagNames[kTagComponentData], "ComponentData") &&
                  SameText(kTagNames[kTagOleSaveFile], "OleSaveFile"),
              "the tag ids in TagVocabulary.h must be those of their names");

constexpr int kBucketCount = 101;

// Changes A to Z alone, whatever the locale; bytes outside that range pass through unchanged.
char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The hash over the first three bytes of the name, lowercased, with zero bytes for missing
// ones; computed in unsigned arithmetic, which wraps exactly as 32-bit two's complement does.
int BucketOf(const char* name) {
  unsigned char c[3] = {0, 0, 0};
  // Stopping at the terminator keeps the loop from reading past the end of a name shorter than
  // three letters.
  for (int i = 0; i < 3 && name[i] != '\0'; ++i)
    c[i] = static_cast<unsigned char>(LowerAscii(name[i]));
  // The first letter counts twice: it seeds h and is folded in again by the loop. For "Code", h
  // runs 99, 3861, 146829, 5579602; the next step makes it 106024889, whose remainder by 8882693
  // is 8315266, and that by 101 gives bucket 37. "CodeFile" and "code" land there too, as they
  // share the three lowercased letters.
  std::uint32_t h = c[0];
  for (unsigned char ch : c)
    h = h * 38u + ch;
  h = h * 19u + 12451u;
  auto hash = static_cast<std::int32_t>(h) % 8882693;
  auto bucket = hash % kBucketCount;
  return bucket < 0 ? bucket + kBucketCount : bucket;
}

// The loop ends at the first terminator, and the last test holds only if both texts end there:
// "Code" against "CodeFile" compares a zero byte with 'F' and fails.
bool EqualIgnoringAsciiCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (LowerAscii(*a) != LowerAscii(*b))
      return false;
  }
  return *a == *b;
}

// The links are ids rather than pointers, with -1 as the end of a chain, so the index needs no
// memory beyond its own arrays.
struct TagIndex {
  std::array<StringIdPair, kTagCount + 1> table;
  // Each bucket is a singly linked list in insertion order: head per bucket, next per entry.
  std::array<int, kBucketCount> head;
  std::array<int, kTagCount> next;

  TagIndex() {
    // The arrays start with indeterminate values, and 0 would not do as "empty" because it is a
    // real id.
    head.fill(-1);
    next.fill(-1);
    std::array<int, kBucketCount> tail;
    tail.fill(-1);
    for (int id = 0; id < kTagCount; ++id) {
      table[id] = {kTagNames[id], id};
      int bucket = BucketOf(kTagNames[id]);
      // Appending at the tail keeps each chain in rising id order, which is what makes the smaller
      // id win for a repeated name: "Res_String" meets 140 before 144. Inserting at the head would
      // reverse that.
      if (tail[bucket] < 0) {
        head[bucket] = id;
      } else {
        next[tail[bucket]] = id;
      }
      tail[bucket] = id;
    }
    // The end mark for a caller that walks the table without its length; no chain leads to it.
    table[kTagCount] = {nullptr, -1};
  }
};

const TagIndex& Index() {
  // A static inside a function is built on the first call, so a caller that runs during static
  // initialisation finds it ready, and the language runs the constructor once even when several
  // threads arrive together.
  static const TagIndex index;
  return index;
}

}  // namespace

// Gives the lowest id whose name matches, or -1 for a null, empty or unknown name.
std::int32_t TagIdOf(const char* name) {
  if (name == nullptr)
    return -1;
  const TagIndex& index = Index();
  // Sharing a bucket is not yet a match: a search for "CodeFile" passes "Code" (7) before it stops
  // at 8.
  for (int id = index.head[BucketOf(name)]; id >= 0; id = index.next[id]) {
    if (EqualIgnoringAsciiCase(index.table[id].name, name))
      return id;
  }
  return -1;
}

const char* TagNameOf(std::int32_t id) {
  // The last id, 288, is refused too, although TagIdOf finds its "ZZZZZZZZ" by name. Ids 0 to 287
  // give a name, but the way back may differ: 144 gives "Res_String", which leads to 140.
  if (id < 0 || id >= kTagCount - 1)
    return nullptr;
  return kTagNames[id];
}

// Hands out the index's own storage, in id order, with "ZZZZZZZZ" included before the end mark.
// The table is not changed or moved once built, so the pointer can be kept.
const StringIdPair* TagTable() {
  return Index().table.data();
}
