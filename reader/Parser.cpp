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
constexpr std::size_t kItemListStart = 8;  // the room a new item list starts with

class Parser {
 public:
  explicit Parser(DataLoad& state) : state_(state), lexer_(*state.Lexer()) {}

  int Run();

 private:
  // With an identifier as the look-ahead in a state that takes the items of a list, reads the
  // rest of the item at once when it has no errors and appends the item to that list: the same
  // tree and, once the next look-ahead is read, the same state as the shifts and reductions of
  // its tokens, without them. False leaves the look-ahead and the tokens after it as they were.
  // Items that follow in the same list are taken the same way, one after the other, while
  // each is a tag and a rest the lexer reads at once; a tag whose rest is not becomes the
  // look-ahead (pendingTag_), as NextToken would have left it.
  bool TakeItem(int& errorStatus);
  void AppendItem(WString tag, int& errorStatus);
  // With "@end" as the look-ahead in a state that ends a nested block's item list, reads its
  // ";" at once when only whitespace stands before it, and leaves the stacks as the shifts of
  // "@end" and ";" and the reductions of nested_block and item_list would: the block, its
  // items in place, appended to the enclosing list.
  bool TakeBlockEnd(int& errorStatus);
  // With "@begin" as the look-ahead in a state that takes the blocks of a list, reads the block
  // header at once when it has no errors and pushes the states and cells its shifts and
  // reductions would leave: the "@begin", the new block, and its empty item list.
  bool TakeBlockHeader(int& errorStatus);
  bool Push(int parseState, YYSTYPE&& value);
  void Pop();
  bool Reduce(GrammarRule rule);
  void RunAction(GrammarRule rule, YYSTYPE* cells, YYSTYPE& result);
  void ReportError(int code);
  int Overflow();

  DataLoad& state_;
  LoadLexer& lexer_;
  std::array<ParseCell, kStackSize> states_{};
  std::array<YYSTYPE, kStackSize> values_{};
  int top_ = -1;  // index of the top entry; -1 when the stacks are empty
  YYSTYPE lookAhead_;
  bool lookAheadIsLexError_ = false;
  LexedItem item_;
  WString headerValue_;
  WString tag_;
  bool pendingTag_ = false;
};

// The states that take an item after an item list, and the entries an item's tokens may take on
// the stacks above them (a tag and the seven tokens of a rectangle); nearer the stacks' end the
// tokens go one by one, so that an overflow strikes where it would.
struct ItemListStates {
  bool takesItem[kStateCount] = {};
  ItemListStates() {
    for (int state = 0; state < kStateCount; ++state)
      takesItem[state] =
          kParseGoto[state][kNt_item] >= 0 && IsShift(kParseAction[state][kTermIdentifier]);
  }
};
const ItemListStates kItemListStates;
constexpr int kItemEntries = 8;

// For a state that takes an item list's nested block, the states a block header leads to: the
// one after "@begin", the one after its block_header and the one after its empty item_list;
// 0 where the tables do not have that shape (the header then goes token by token).
struct BlockHeaderStates {
  ParseCell afterBegin[kStateCount] = {};
  ParseCell afterHeader[kStateCount] = {};
  ParseCell afterList[kStateCount] = {};
  BlockHeaderStates() {
    for (int state = 0; state < kStateCount; ++state) {
      if (!kItemListStates.takesItem[state] || !IsShift(kParseAction[state][kTermBegin]))
        continue;
      const ParseCell begin = kParseAction[state][kTermBegin];
      const ParseCell identifier = kParseAction[begin][kTermIdentifier];
      if (!IsShift(identifier) || !IsShift(kParseAction[identifier][kTermString]))
        continue;
      const ParseCell string = kParseAction[identifier][kTermString];
      const ParseCell header = kParseGoto[begin][kNt_block_header];
      if (header <= 0 || !Reduces(identifier, GrammarRule::BlockHeader, kTermString) ||
          !Reduces(string, GrammarRule::BlockHeaderWithValue, -1) ||
          !Reduces(header, GrammarRule::ItemListEmpty, -1))
        continue;
      const ParseCell list = kParseGoto[header][kNt_item_list];
      if (list <= 0)
        continue;
      afterBegin[state] = begin;
      afterHeader[state] = header;
      afterList[state] = list;
    }
  }
  // True when the state reduces by the rule on every terminal but except.
  static bool Reduces(int state, GrammarRule rule, int except) {
    for (int terminal = 0; terminal < kTerminalCount; ++terminal) {
      if (terminal != except &&
          kParseAction[state][terminal] != ReduceAction(static_cast<int>(rule)))
        return false;
    }
    return true;
  }
};
const BlockHeaderStates kBlockHeaderStates;
constexpr int kBlockHeaderEntries = 3;  // "@begin", identifier, string

// For a state that ends a nested block's item list on "@end": whether "@end" and ";" shift and
// the state after them reduces the nested block on every terminal; and for a state after a
// nested block, whether it reduces item_list: item_list nested_block on every terminal.
struct BlockEndStates {
  bool endsBlock[kStateCount] = {};
  bool appendsBlock[kStateCount] = {};
  BlockEndStates() {
    for (int state = 0; state < kStateCount; ++state) {
      appendsBlock[state] =
          BlockHeaderStates::Reduces(state, GrammarRule::ItemListBlock, kTerminalCount);
      const ParseCell end = kParseAction[state][kTermAtEnd];
      if (!IsShift(end) || !IsShift(kParseAction[end][kTermSemicolon]))
        continue;
      endsBlock[state] = BlockHeaderStates::Reduces(kParseAction[end][kTermSemicolon],
                                                    GrammarRule::NestedBlock, kTerminalCount);
    }
  }
};
const BlockEndStates kBlockEndStates;
// "@begin", block_header and item_list under the look-ahead "@end", and the enclosing list and
// the state under it.
constexpr int kBlockEndEntries = 5;

std::unique_ptr<SaveBlock> BlockWith(SaveItemList items, std::unique_ptr<SaveBlock> block) {
  if (block != nullptr)
    block->ReplaceItems(std::move(items));
  return block;
}

int Parser::Run() {
  Push(0, YYSTYPE{});
  int errorStatus = 0;  // 0 to 3: tokens still to shift before an error is reported again
  bool haveLookAhead = false;
  int terminal = kTermEnd;
  for (;;) {
    if (!haveLookAhead) {
      const int token = lexer_.NextToken(lookAhead_);
      lookAheadIsLexError_ = token == TOK_LEX_ERROR;
      terminal = TerminalOf(token);
      haveLookAhead = true;
    }

    const int parseState = states_[static_cast<std::size_t>(top_)];
    const ParseCell action = kParseAction[parseState][terminal];

    if (IsShift(action)) {
      if (terminal == kTermIdentifier && !pendingTag_ && TakeItem(errorStatus)) {
        // A tag whose rest was not taken is the look-ahead.
        haveLookAhead = pendingTag_;
        lookAheadIsLexError_ = false;
        continue;
      }
      pendingTag_ = false;
      if ((terminal == kTermBegin && TakeBlockHeader(errorStatus)) ||
          (terminal == kTermAtEnd && TakeBlockEnd(errorStatus))) {
        haveLookAhead = false;
        continue;
      }
      // The move leaves the look-ahead's cell empty.
      if (!Push(action, std::move(lookAhead_)))
        return Overflow();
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
      ReportError(lookAheadIsLexError_ ? lexer_.ErrorCode() : kSyntaxError);
    }
    if (errorStatus < kQuietTokens) {
      errorStatus = kQuietTokens;
      ParseCell errorShift = kActionError;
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
    lookAhead_.Clear();
    haveLookAhead = false;
  }
}

bool Parser::TakeItem(int& errorStatus) {
  if (!kItemListStates.takesItem[states_[static_cast<std::size_t>(top_)]] ||
      top_ + kItemEntries >= kStackSize || !lexer_.ReadItemRest(item_))
    return false;
  AppendItem(lookAhead_.TakeText(), errorStatus);
  bool hasTag = false;
  while (lexer_.ReadItem(tag_, item_, hasTag))
    AppendItem(std::move(tag_), errorStatus);
  if (hasTag) {
    lookAhead_.SetText(std::move(tag_));
    pendingTag_ = true;
  }
  return true;
}

void Parser::AppendItem(WString tag, int& errorStatus) {
  // Each shifted token, the tag's too, counts towards the end of an error's quiet tokens.
  const int shifted = item_.tokens + 1;
  errorStatus = errorStatus > shifted ? errorStatus - shifted : 0;
  // tag: identifier
  auto item = std::make_unique<SaveItem>(std::move(tag));
  switch (item_.value) {
    case LexedItem::Value::None:  // item: tag ";"
      item->SetType(SaveItemType::NoType);
      break;
    case LexedItem::Value::Number:  // item: tag number ";"
      item->SetInt(item_.numbers[0]);
      break;
    case LexedItem::Value::Identifier:  // item: tag identifier ";"
      item->SetString(std::move(item_.text));
      item->SetType(SaveItemType::Ident);
      break;
    case LexedItem::Value::String:  // item: tag string ";"
      item->SetString(std::move(item_.text));
      break;
    case LexedItem::Value::Pair: {  // item: tag pair ";"
      SavePair pair;
      pair.values[0] = item_.numbers[0];
      pair.values[1] = item_.numbers[1];
      item->SetPair(pair);
      break;
    }
    case LexedItem::Value::Rect: {  // item: tag rectangle ";"
      SaveRect rect;
      for (int i = 0; i < 4; ++i)
        rect.values[i] = item_.numbers[i];
      item->SetRect(rect);
      break;
    }
  }
  // item_list: item_list item
  if (SaveItemList* list = values_[static_cast<std::size_t>(top_)].ItemList())
    list->push_back(std::move(item));
}

bool Parser::TakeBlockEnd(int& errorStatus) {
  // The shifts of "@end" and ";" would overflow the stacks where there is no room for them.
  if (!kBlockEndStates.endsBlock[states_[static_cast<std::size_t>(top_)]] ||
      top_ < kBlockEndEntries - 1 || top_ + 2 >= kStackSize)
    return false;
  const auto outer = static_cast<std::size_t>(top_ - 3);
  const ParseCell afterBlock = kParseGoto[states_[outer]][kNt_nested_block];
  if (afterBlock <= 0 || !kBlockEndStates.appendsBlock[afterBlock] || !lexer_.ReadEndRest())
    return false;
  errorStatus = errorStatus > 2 ? errorStatus - 2 : 0;
  lookAhead_.Clear();
  // nested_block: "@begin" block_header item_list "@end" ";"
  const auto list = static_cast<std::size_t>(top_);
  std::unique_ptr<SaveBlock> block =
      BlockWith(values_[list].TakeItemList(), values_[list - 1].TakeBlock());
  values_[list].Clear();
  values_[list - 1].Clear();
  values_[list - 2].Clear();
  // item_list: item_list nested_block
  if (SaveItemList* items = values_[outer].ItemList())
    items->push_back(std::move(block));
  top_ = static_cast<int>(outer);
  states_[outer] = kParseGoto[states_[outer - 1]][kNt_item_list];
  return true;
}

bool Parser::TakeBlockHeader(int& errorStatus) {
  const auto state = static_cast<std::size_t>(states_[static_cast<std::size_t>(top_)]);
  if (kBlockHeaderStates.afterBegin[state] == 0 || top_ + kBlockHeaderEntries >= kStackSize ||
      !lexer_.ReadBlockHeader(item_, headerValue_))
    return false;
  const int shifted = item_.tokens + 1;
  errorStatus = errorStatus > shifted ? errorStatus - shifted : 0;
  // block_header: identifier [string]
  auto block = std::make_unique<SaveBlock>(std::move(item_.text));
  if (item_.value == LexedItem::Value::String)
    block->SetString(std::move(headerValue_));
  // item_list: (nothing)
  SaveItemList list;
  list.reserve(kItemListStart);
  lookAhead_.Clear();
  Push(kBlockHeaderStates.afterBegin[state], std::move(lookAhead_));
  YYSTYPE cell;
  cell.SetBlock(std::move(block));
  Push(kBlockHeaderStates.afterHeader[state], std::move(cell));
  cell.SetItemList(std::move(list));
  Push(kBlockHeaderStates.afterList[state], std::move(cell));
  return true;
}

bool Parser::Push(int parseState, YYSTYPE&& value) {
  if (top_ + 1 >= kStackSize)
    return false;  // the caller's value is destroyed with it
  ++top_;
  states_[static_cast<std::size_t>(top_)] = static_cast<ParseCell>(parseState);
  values_[static_cast<std::size_t>(top_)] = std::move(value);
  return true;
}

void Parser::Pop() {
  values_[static_cast<std::size_t>(top_)].Clear();
  --top_;
}

// The rule's form is popped and its result takes the place of the form's first cell, so the
// action builds the result in that cell, where it stays; the other cells of the form are cleared.
bool Parser::Reduce(GrammarRule rule) {
  const ParseRule& form = kParseRules[static_cast<int>(rule)];
  const int length = form.length;
  const int base = top_ + 1 - length;
  if (base >= kStackSize)
    return false;  // an empty form pushes a new entry
  YYSTYPE* cells = values_.data() + base;
  RunAction(rule, cells, cells[0]);
  for (int i = 1; i < length; ++i)
    cells[i].Clear();
  top_ = base - 1;
  const int target = kParseGoto[states_[static_cast<std::size_t>(top_)]][form.symbol];
  top_ = base;
  states_[static_cast<std::size_t>(top_)] = static_cast<ParseCell>(target);
  return true;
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

// The action of a rule; cells[0] is the cell of the form's first symbol, and result is that
// same cell (for an empty form, the free cell above the stack): every action reads what it needs
// from cells[0] before it sets the result. What the action moves into the tree or the result
// leaves its cell; the rest is destroyed with the cells.
void Parser::RunAction(GrammarRule rule, YYSTYPE* cells, YYSTYPE& result) {
  switch (rule) {
    case GrammarRule::File:  // file: "@begin" block_header item_list code_list "@end" ";"
    case GrammarRule::FileAfterCodeError: {  // ... code_list error "@end" ";"
      auto root = BlockWith(cells[2].TakeItemList(), cells[1].TakeBlock());
      if (root != nullptr)
        root->ReplaceCodes(cells[3].TakeCodeList());
      state_.SetRoot(std::move(root), lexer_.FormatVersion());
      result.Clear();
      break;
    }
    case GrammarRule::BlockHeader:             // block_header: identifier
    case GrammarRule::BlockHeaderWithValue: {  // block_header: identifier string
      auto block = std::make_unique<SaveBlock>(cells[0].TakeText());
      if (rule == GrammarRule::BlockHeaderWithValue)
        block->SetString(cells[1].TakeText());
      result.SetBlock(std::move(block));
      break;
    }
    case GrammarRule::ItemListEmpty: {  // item_list: (nothing)
      // Most blocks hold a few items: room for them at once spares the list's first regrowths.
      SaveItemList list;
      list.reserve(kItemListStart);
      result.SetItemList(std::move(list));
      break;
    }
    case GrammarRule::ItemListItem:  // item_list: item_list item  (the list stays in its cell)
      if (SaveItemList* list = cells[0].ItemList())
        list->push_back(cells[1].TakeItem());
      break;
    case GrammarRule::ItemListBlock:  // item_list: item_list nested_block
      if (SaveItemList* list = cells[0].ItemList())
        list->push_back(cells[1].TakeBlock());
      break;
    case GrammarRule::ItemListError:  // item_list: item_list error ";"
      break;
    case GrammarRule::ItemNoValue:     // item: tag ";"
    case GrammarRule::ItemNumber:      // item: tag number ";"
    case GrammarRule::ItemIdentifier:  // item: tag identifier ";"
    case GrammarRule::ItemString:      // item: tag string ";"
    case GrammarRule::ItemRect:        // item: tag rectangle ";"
    case GrammarRule::ItemPair: {      // item: tag pair ";"
      std::unique_ptr<SaveItem> item = cells[0].TakeItem();
      if (item == nullptr) {
        result.Clear();
        break;
      }
      if (rule == GrammarRule::ItemNoValue) {
        item->SetType(SaveItemType::NoType);
      } else if (rule == GrammarRule::ItemNumber) {
        item->SetInt(cells[1].Number());
      } else if (rule == GrammarRule::ItemIdentifier) {
        item->SetString(cells[1].TakeText());
        item->SetType(SaveItemType::Ident);
      } else if (rule == GrammarRule::ItemString) {
        item->SetString(cells[1].TakeText());
      } else if (rule == GrammarRule::ItemRect) {
        item->SetRect(cells[1].TakeRect());
      } else {
        item->SetPair(cells[1].TakePair());
      }
      result.SetItem(std::move(item));
      break;
    }
    case GrammarRule::ItemLines:  // item: code item ";"  (the Lines item the lexer built stays)
      break;
    case GrammarRule::Tag:  // tag: identifier
      result.SetItem(std::make_unique<SaveItem>(cells[0].TakeText()));
      break;
    case GrammarRule::Rectangle: {  // rectangle: number "," number "," number "," number
      SaveRect rect;
      for (int i = 0; i < 4; ++i)
        rect.values[i] = cells[2 * i].Number();
      result.SetRect(rect);
      break;
    }
    case GrammarRule::Pair: {  // pair: number "," number
      SavePair pair;
      pair.values[0] = cells[0].Number();
      pair.values[1] = cells[2].Number();
      result.SetPair(pair);
      break;
    }
    case GrammarRule::NestedBlock:  // nested_block: "@begin" block_header item_list "@end" ";"
      result.SetBlock(BlockWith(cells[2].TakeItemList(), cells[1].TakeBlock()));
      break;
    case GrammarRule::CodeListEmpty:  // code_list: (nothing)
      result.SetCodeList(SaveCodeList{});
      break;
    case GrammarRule::CodeListCode:   // code_list: code_list code
    case GrammarRule::CodeListError:  // code_list: code_list error code
      if (SaveCodeList* list = cells[0].CodeList()) {
        list->push_back(cells[rule == GrammarRule::CodeListCode ? 1 : 2].TakeCode());
      }
      break;
    case GrammarRule::Code:  // code: code object ";"  (the code object stays)
      break;
  }
}

}  // namespace

int Parse(DataLoad& state) {
  state.Reset();
  if (state.Lexer() == nullptr)
    return 1;
  Parser parser(state);
  return parser.Run();
}
