// The table-driven LALR(1) parser of save-file bodies, with yacc-style error recovery: after
// an error, no further error is reported until three tokens have been shifted; the parser
// pops back to a state that shifts `error` and drops tokens until one fits.
#include <array>
#include <cstdint>
#include <memory>
#include <utility>

#include "reader/DataLoad.h"
#include "reader/ParseTables.h"

namespace {

constexpr int kStackSize = 100;  // entries of the state stack and of the value stack
constexpr int kQuietTokens = 3;  // tokens to shift after an error before the next is reported

class Parser {
 public:
  explicit Parser(DataLoad& state) : state_(state), lexer_(*state.Lexer()) {}

  int Run();

 private:
  bool Push(int parseState, YYSTYPE value);
  void Pop();
  bool Reduce(int rule);
  YYSTYPE RunAction(int rule, YYSTYPE* cells);
  void ReportError(int code);
  int Overflow();

  DataLoad& state_;
  LoadLexer& lexer_;
  std::array<std::int8_t, kStackSize> states_{};
  std::array<YYSTYPE, kStackSize> values_{};
  int top_ = -1;  // index of the top entry; -1 when the stacks are empty
};

int Parser::Run() {
  YYSTYPE& lookAhead = state_.LookAheadValue();
  Push(0, YYSTYPE{});
  int errorStatus = 0;  // 0 to 3: tokens still to shift before an error is reported again
  bool haveLookAhead = false;
  int terminal = kTermEnd;
  for (;;) {
    if (!haveLookAhead) {
      const int token = lexer_.NextToken(lookAhead);
      state_.SetLookAheadIsLexError(token == TOK_LEX_ERROR);
      terminal = TerminalOf(token);
      haveLookAhead = true;
    }

    const int parseState = states_[static_cast<std::size_t>(top_)];
    std::int8_t action = kParseAction[parseState][terminal];
    if (action == kActionError && kParseDefault[parseState] >= 0) {
      action = static_cast<std::int8_t>(-2 - kParseDefault[parseState]);
    }

    if (IsShift(action)) {
      if (!Push(action, std::move(lookAhead)))
        return Overflow();
      lookAhead.Clear();
      haveLookAhead = false;
      if (errorStatus > 0)
        --errorStatus;
      continue;
    }
    if (IsReduce(action)) {
      if (!Reduce(ReducedRule(action)))
        return Overflow();
      continue;
    }
    if (action == kActionAccept)
      return 0;

    // No action: an error.
    if (errorStatus == 0) {
      ReportError(state_.LookAheadIsLexError() ? lexer_.ErrorCode() : kSyntaxError);
    }
    if (errorStatus < kQuietTokens) {
      errorStatus = kQuietTokens;
      std::int8_t errorShift = kActionError;
      while (top_ >= 0) {
        errorShift = kParseAction[states_[static_cast<std::size_t>(top_)]][kTermError];
        if (IsShift(errorShift))
          break;
        Pop();
      }
      if (top_ < 0)
        return 1;
      if (!Push(errorShift, YYSTYPE{}))
        return Overflow();
      continue;
    }
    if (terminal == kTermEnd)
      return 1;
    lookAhead.Clear();
    haveLookAhead = false;
  }
}

bool Parser::Push(int parseState, YYSTYPE value) {
  if (top_ + 1 >= kStackSize)
    return false;  // value is destroyed with the parameter
  ++top_;
  states_[static_cast<std::size_t>(top_)] = static_cast<std::int8_t>(parseState);
  values_[static_cast<std::size_t>(top_)] = std::move(value);
  return true;
}

void Parser::Pop() {
  values_[static_cast<std::size_t>(top_)].Clear();
  --top_;
}

bool Parser::Reduce(int rule) {
  const int length = kParseRules[rule].length;
  YYSTYPE result = RunAction(rule, values_.data() + (top_ + 1 - length));
  for (int i = 0; i < length; ++i)
    Pop();
  const int target = kParseGoto[states_[static_cast<std::size_t>(top_)]][kParseRules[rule].symbol];
  return Push(target, std::move(result));
}

void Parser::ReportError(int code) {
  state_.AddError(std::make_unique<LoadError>(code, lexer_.TokenLine(), lexer_.TokenColumn(),
                                              lexer_.TokenText()));
}

// A push beyond the stacks: the file fails to load with a syntax error at the look-ahead.
int Parser::Overflow() {
  ReportError(kSyntaxError);
  return 1;
}

std::unique_ptr<SaveBlock> BlockWith(SaveItemList items, std::unique_ptr<SaveBlock> block) {
  if (block != nullptr)
    block->ReplaceItems(std::move(items));
  return block;
}

// The action of a rule; cells[0] is the cell of the form's first symbol. What the action
// moves into the tree or the result leaves its cell; the rest is destroyed with the cells.
YYSTYPE Parser::RunAction(int rule, YYSTYPE* cells) {
  YYSTYPE result;
  switch (rule) {
    case 0:    // file: "@begin" block_header item_list code_list "@end" ";"
    case 1: {  // file: "@begin" block_header item_list code_list error "@end" ";"
      auto root = BlockWith(cells[2].TakeItemList(), cells[1].TakeBlock());
      if (root != nullptr)
        root->ReplaceCodes(cells[3].TakeCodeList());
      state_.SetRoot(std::move(root));
      break;
    }
    case 2:    // block_header: identifier
    case 3: {  // block_header: identifier string
      auto block = std::make_unique<SaveBlock>(&state_, cells[0].TakeText());
      if (rule == 3)
        block->SetString(cells[1].TakeText());
      result.SetBlock(std::move(block));
      break;
    }
    case 4:  // item_list: (nothing)
      result.SetItemList(SaveItemList{});
      break;
    case 5:  // item_list: item_list item
      if (SaveItemList* list = cells[0].ItemList())
        list->push_back(cells[1].TakeItem());
      result = std::move(cells[0]);
      break;
    case 6:  // item_list: item_list nested_block
      if (SaveItemList* list = cells[0].ItemList())
        list->push_back(cells[1].TakeBlock());
      result = std::move(cells[0]);
      break;
    case 7:  // item_list: item_list error ";"
      result = std::move(cells[0]);
      break;
    case 8:     // item: tag ";"
    case 9:     // item: tag number ";"
    case 10:    // item: tag identifier ";"
    case 11:    // item: tag string ";"
    case 13:    // item: tag rectangle ";"
    case 14: {  // item: tag pair ";"
      std::unique_ptr<SaveItem> item = cells[0].TakeItem();
      if (item == nullptr)
        break;
      if (rule == 8) {
        item->SetType(SaveItemType::NoType);
      } else if (rule == 9) {
        item->SetInt(cells[1].Number());
      } else if (rule == 10) {
        item->SetString(cells[1].TakeText());
        item->SetType(SaveItemType::Ident);
      } else if (rule == 11) {
        item->SetString(cells[1].TakeText());
      } else if (rule == 13) {
        item->SetRect(cells[1].TakeRect());
      } else {
        item->SetPair(cells[1].TakePair());
      }
      result.SetItem(std::move(item));
      break;
    }
    case 12:  // item: code item ";"  (the Lines item the lexer built)
      result = std::move(cells[0]);
      break;
    case 15:  // tag: identifier
      result.SetItem(std::make_unique<SaveItem>(cells[0].TakeText()));
      break;
    case 16: {  // rectangle: number "," number "," number "," number
      SaveRect rect;
      for (int i = 0; i < 4; ++i)
        rect.values[i] = cells[2 * i].Number();
      result.SetRect(rect);
      break;
    }
    case 17: {  // pair: number "," number
      SavePair pair;
      pair.values[0] = cells[0].Number();
      pair.values[1] = cells[2].Number();
      result.SetPair(pair);
      break;
    }
    case 18:  // nested_block: "@begin" block_header item_list "@end" ";"
      result.SetBlock(BlockWith(cells[2].TakeItemList(), cells[1].TakeBlock()));
      break;
    case 19:  // code_list: (nothing)
      result.SetCodeList(SaveCodeList{});
      break;
    case 20:  // code_list: code_list code
    case 21:  // code_list: code_list error code
      if (SaveCodeList* list = cells[0].CodeList()) {
        list->push_back(cells[rule == 20 ? 1 : 2].TakeCode());
      }
      result = std::move(cells[0]);
      break;
    case 22:  // code: code object ";"
      result = std::move(cells[0]);
      break;
    default:
      break;
  }
  return result;
}

}  // namespace

int Parse(DataLoad& state) {
  state.Reset();
  if (state.Lexer() == nullptr)
    return 1;
  Parser parser(state);
  return parser.Run();
}
