#include "migrate/GeneratedCode.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

constexpr const char* kGencodeFunction = "GencodeFunction";
constexpr const char* kReturnTrue = "return( TRUE );";

// A handler's "return( TRUE );" becomes a "return( FALSE );" that keeps the old statement as a
// comment; alone on its line, the statement also takes a fixed indentation of four blanks.
constexpr LineReplacement kReturnFalse = {
    "    return( FALSE ); // previously:// return( TRUE );",
    "return( FALSE );",
    " // previously:// return( TRUE );",
};

// The member functions, after "C::", that later versions no longer keep; with C the class
// part, "C::C" (constructor) and "C::~C" (destructor) are removed too.
constexpr const char* kRemovedFunctions[] = {"Create", "InitializeForm", "__initializeForm",
                                             "__DDXGetDefault"};

// The bytes of a text, the key it is looked up by.
std::string TextOf(const WString& text) {
  return std::string(text.CStr(), static_cast<std::size_t>(text.ByteCount()));
}

// The text a code block's name is compared as: no name is the empty text.
WString NameOf(const SaveCode& code) {
  WString name;
  code.CopyName(name);
  return name;
}

// Keeps the code blocks of the root for which remove(code) is false, in their order.
template <typename Predicate>
void RemoveCodesWhere(SaveBlock& root, Predicate remove) {
  SaveCodeList kept;
  for (std::unique_ptr<SaveCode>& code : root.TakeCodes()) {
    if (!remove(*code))
      kept.push_back(std::move(code));
  }
  root.ReplaceCodes(std::move(kept));
}

// The functions named by "GencodeFunction" items of the root's child blocks go, with the items:
// every code block whose name is exactly one of theirs. The names are gathered first, so that
// the code blocks are filtered once, whatever the number of items.
void RemoveGencodeFunctions(SaveBlock& root) {
  std::unordered_set<std::string> functionNames;
  for (int childIndex = 0; childIndex < root.ItemCount(); ++childIndex) {
    SaveBlock* block = root.ItemAt(childIndex)->AsBlock();
    if (block == nullptr)
      continue;
    SaveItemList kept;
    for (std::unique_ptr<SaveItem>& item : block->TakeItems()) {
      if (item->GetTag() != kGencodeFunction) {
        kept.push_back(std::move(item));
        continue;
      }
      // A value that is no text (a number, a pair, none) names the empty function.
      WString functionName("");
      item->CopyString(functionName);
      functionNames.emplace(TextOf(functionName));
    }
    block->ReplaceItems(std::move(kept));
  }
  if (functionNames.empty())
    return;
  RemoveCodesWhere(root, [&functionNames](const SaveCode& code) {
    return functionNames.count(TextOf(NameOf(code))) > 0;
  });
}

bool IsRemovedForm(const WString& function, const WString& classPart) {
  for (const char* removed : kRemovedFunctions) {
    if (function == removed)
      return true;
  }
  return function == classPart || function == "~" + classPart;
}

// Each rule first empties (or cuts out) the generated calls, then fixes the returns; a line that
// held a call and a return thus holds the return alone when the second replacement looks at it.
void ApplyCreateRule(SaveCode& code) {
  ReplaceLines(code, "InitializeForm();");
  ReplaceLines(code, kReturnTrue, kReturnFalse);
}

void ApplyDestroyRule(SaveCode& code) {
  ReplaceLines(code, "UninitializeContainer();");
  ReplaceLines(code, kReturnTrue, kReturnFalse);
}

void ApplyPaintRule(SaveCode& code) {
  ReplaceLines(code, "OlePaint( *((WPaintEventData *)event)->canvas );");
}

// Removes the generated functions of a class by their name forms and fixes its handlers.
void FixCodeBlocks(SaveBlock& root) {
  // The removed ones are marked and taken out in one sweep at the end.
  std::vector<bool> removed(static_cast<std::size_t>(root.CodeCount()), false);
  for (int index = root.CodeCount() - 1; index >= 0; --index) {
    SaveCode& code = *root.CodeAt(index);
    if (code.GetName() == nullptr)
      continue;
    const WString name = NameOf(code);
    const int separator = name.Find("::");
    if (separator < 0)
      continue;
    // C is the part before the first "::"; the rest is compared whole, so a name with a
    // second "::" matches no form.
    const WString classPart = name.Head(separator);
    const WString function = name.Tail(name.CharCount() - separator - 2);
    if (IsRemovedForm(function, classPart)) {
      removed[static_cast<std::size_t>(index)] = true;
    } else if (function == classPart + "_Create") {
      ApplyCreateRule(code);
    } else if (function == classPart + "_Destroy") {
      ApplyDestroyRule(code);
    } else if (function == classPart + "_Paint") {
      ApplyPaintRule(code);
    }
    // "C::C_Close" and every other name stay as they are.
  }
  std::size_t position = 0;
  RemoveCodesWhere(root, [&removed, &position](const SaveCode&) { return removed[position++]; });
}

bool IsBlankOrTab(unsigned short c) {
  return c == ' ' || c == '\t';
}

// True when the line holds only blanks and tabs outside the count characters from start.
bool OnlyBlanksOutside(const WString& line, int start, int count) {
  const int end = line.CharCount();
  for (int index = 0; index < end; ++index) {
    if ((index < start || index >= start + count) && !IsBlankOrTab(line.CharAt(index)))
      return false;
  }
  return true;
}

// True when the line's last character that is no blank or tab is a backslash.
bool ContinuesMacro(const WString& line) {
  int index = line.CharCount() - 1;
  while (index >= 0 && IsBlankOrTab(line.CharAt(index)))
    --index;
  return index >= 0 && line.CharAt(index) == '\\';
}

}  // namespace

bool FixGeneratedCode(SaveBlock& root, SaveVersion version) {
  if (version != SaveVersion{1, 0})
    return false;
  RemoveGencodeFunctions(root);
  FixCodeBlocks(root);
  return true;
}

void ReplaceLines(SaveCode& code, const char* searched, const LineReplacement& replacement) {
  WStringList* lines = code.GetLines();
  const WString text(searched);
  if (lines == nullptr || text.IsBlank())
    return;
  const int length = text.CharCount();
  const std::string_view bytes(text.CStr(), static_cast<std::size_t>(text.ByteCount()));
  for (int index = lines->Count() - 1; index >= 0; --index) {
    // A line without the bytes holds no occurrence: it is read in place, not made a string.
    if (lines->View(index).find(bytes) == std::string_view::npos)
      continue;
    WString& line = lines->At(index);
    const int first = line.Find(text);
    if (first < 0)
      continue;
    if (OnlyBlanksOutside(line, first, length)) {
      line = replacement.line;
      continue;
    }
    WString changed("");
    int rest = 0;  // start of the part not yet copied
    for (int found = first; found >= 0; found = line.Find(text, rest)) {
      changed += line.Slice(rest, found - rest);
      changed += replacement.inPlace;
      rest = found + length;
    }
    changed += line.Slice(rest, line.CharCount() - rest);
    // Text after the backslash of a macro line would end the macro there, and a "//" comment
    // before it would swallow the next line: such a line gets no note.
    if (!ContinuesMacro(line))
      changed += replacement.endNote;
    line = changed;
  }
}
