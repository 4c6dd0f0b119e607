// The table-driven LALR(1) parser of save-file bodies, with yacc-style error recovery: after
// an error, no further error is reported until three tokens have been shifted; the parser
// pops back to a state that shifts `error` and drops tokens until one fits.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/PartsOnThreads.h"
#include "foundation/SmallBlocks.h"
#include "foundation/WString.h"
#include "reader/DataLoad.h"
#include "reader/ParseTables.h"

namespace {

constexpr int kStackSize = 100;  // entries of the state stack and of the value stack
constexpr int kQuietTokens = 3;  // tokens to shift after an error before the next is reported
constexpr std::size_t kItemListStart = 8;  // the room a new item list starts with

// The stack a parse has where a block or a code block of the root begins on a line of its own:
// the root's "@begin", its header and its item list, and for a code block its code list too.
enum class Boundary { Items, Codes };

class Parser {
 public:
  explicit Parser(DataLoad& state) : state_(state), lexer_(*state.Lexer()) {}

  // Parses on to the end of the body: from its start, or from where a parse in pieces left the
  // stacks.
  int Run() { return Drive<false>(); }

  // Parses a piece of the body whose end the lexer shows as the end of the input: from the
  // body's start, or after StartAt, from a boundary. True when the piece met no error of any
  // kind (nothing is reported) and ends at the boundary given, as a parse of the whole body
  // would stand there before it reads the boundary's first token.
  bool RunPiece(Boundary end);
  void StartAt(Boundary start);
  // The root's items and code blocks a piece read, in file order.
  SaveItemList TakeItems();
  SaveCodeList TakeCodes();
  // Appends what a later piece read to the root's lists; the stacks then stand at the piece's
  // end boundary.
  void Append(SaveItemList items, SaveCodeList codes, Boundary end);

 private:
  template <bool kPiece>
  int Drive();
  // Whether a piece may reduce by the rule: never the whole file, never below its floor.
  bool PieceMayReduce(GrammarRule rule) const;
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
  int top_ = -1;   // index of the top entry; -1 when the stacks are empty
  int floor_ = 0;  // a piece's first entry of its own: those below stand for the parse before it
  int pieceEnd_ = kTermBegin;  // the terminal a piece sees at its end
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

// The states of the boundaries, from the tables: after the root's "@begin", its block_header
// and its item_list, and after the code_list that follows; usable is false where the tables do
// not have that shape (the body is then parsed in one).
struct BoundaryStates {
  ParseCell states[5] = {};
  bool usable = false;
  BoundaryStates() {
    const ParseCell begin = kParseAction[0][kTermBegin];
    if (!IsShift(begin))
      return;
    const ParseCell header = kParseGoto[begin][kNt_block_header];
    if (header <= 0)
      return;
    const ParseCell list = kParseGoto[header][kNt_item_list];
    if (list <= 0 || !IsShift(kParseAction[list][kTermBegin]))
      return;
    const ParseCell codes = kParseGoto[list][kNt_code_list];
    if (codes <= 0 || !IsShift(kParseAction[codes][kTermCode]))
      return;
    states[1] = begin;
    states[2] = header;
    states[3] = list;
    states[4] = codes;
    usable = true;
  }
  static int Top(Boundary boundary) { return boundary == Boundary::Items ? 3 : 4; }
};
const BoundaryStates kBoundaryStates;

template <bool kPiece>
int Parser::Drive() {
  if (top_ < 0)
    Push(0, YYSTYPE{});
  int errorStatus = 0;  // 0 to 3: tokens still to shift before an error is reported again
  bool haveLookAhead = false;
  int terminal = kTermEnd;
  [[maybe_unused]] bool atPieceEnd = false;
  for (;;) {
    if (!haveLookAhead) {
      const int token = lexer_.NextToken(lookAhead_);
      lookAheadIsLexError_ = token == TOK_LEX_ERROR;
      terminal = TerminalOf(token);
      if constexpr (kPiece) {
        // The end of a piece is where the next boundary's first token stands.
        if (token == TOK_END_OF_INPUT) {
          terminal = pieceEnd_;
          atPieceEnd = true;
        }
      }
      haveLookAhead = true;
    }

    const int parseState = states_[static_cast<std::size_t>(top_)];
    const ParseCell action = kParseAction[parseState][terminal];

    if constexpr (kPiece) {
      // The reductions before the boundary's first token is shifted are the piece's; the shift
      // is the next piece's.
      if (atPieceEnd) {
        if (IsShift(action))
          return 0;
        if (!IsReduce(action) || !PieceMayReduce(ReducedRule(action)) ||
            !Reduce(ReducedRule(action)))
          return 1;
        continue;
      }
    }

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
        return kPiece ? 1 : Overflow();
      haveLookAhead = false;
      if (errorStatus > 0)
        --errorStatus;
      continue;
    }
    if (IsReduce(action)) {
      if constexpr (kPiece) {
        if (!PieceMayReduce(ReducedRule(action)))
          return 1;
      }
      if (!Reduce(ReducedRule(action)))
        return kPiece ? 1 : Overflow();
      continue;
    }
    if (action == kActionAccept)
      return kPiece ? 1 : 0;

    // No action: an error. A piece reports none: the body is then parsed again in one.
    if constexpr (kPiece)
      return 1;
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
        return kPiece ? 1 : Overflow();
      continue;
    }
    if (terminal == kTermEnd)
      return 1;
    lookAhead_.Clear();
    haveLookAhead = false;
  }
}

bool Parser::PieceMayReduce(GrammarRule rule) const {
  return rule != GrammarRule::File && rule != GrammarRule::FileAfterCodeError &&
         top_ + 1 - kParseRules[static_cast<int>(rule)].length >= floor_;
}

void Parser::StartAt(Boundary start) {
  for (int i = 0; i < 3; ++i)
    Push(kBoundaryStates.states[i], YYSTYPE{});
  SaveItemList list;
  list.reserve(kItemListStart);
  YYSTYPE cell;
  cell.SetItemList(std::move(list));
  Push(kBoundaryStates.states[3], std::move(cell));
  if (start == Boundary::Codes) {
    cell.SetCodeList(SaveCodeList{});
    Push(kBoundaryStates.states[4], std::move(cell));
  }
  floor_ = BoundaryStates::Top(start);
}

bool Parser::RunPiece(Boundary end) {
  pieceEnd_ = end == Boundary::Items ? kTermBegin : kTermCode;
  const int driven = Drive<true>();
  if (driven != 0 || top_ != BoundaryStates::Top(end))
    return false;
  for (int i = 0; i <= top_; ++i) {
    if (states_[static_cast<std::size_t>(i)] != kBoundaryStates.states[i])
      return false;
  }
  return true;
}

SaveItemList Parser::TakeItems() {
  return top_ >= 3 ? values_[3].TakeItemList() : SaveItemList{};
}

SaveCodeList Parser::TakeCodes() {
  return top_ >= 4 ? values_[4].TakeCodeList() : SaveCodeList{};
}

namespace {

// Makes room for more entries at the end of list. The room grows by doubling at least: the
// pieces of a large body are appended one after the other, and room made for each alone would
// move every entry before it again.
template <typename List>
void MakeRoomFor(List& list, std::size_t more) {
  const std::size_t needed = list.size() + more;
  if (needed > list.capacity())
    list.reserve(std::max(needed, 2 * list.capacity()));
}

}  // namespace

void Parser::Append(SaveItemList items, SaveCodeList codes, Boundary end) {
  if (SaveItemList* list = values_[3].ItemList()) {
    MakeRoomFor(*list, items.size());
    for (auto& item : items)
      list->push_back(std::move(item));
  }
  if (end == Boundary::Items)
    return;
  if (top_ == 3) {
    // code_list: (nothing), as the first code block's token would have reduced it
    YYSTYPE cell;
    cell.SetCodeList(SaveCodeList{});
    Push(kBoundaryStates.states[4], std::move(cell));
  }
  if (SaveCodeList* list = values_[4].CodeList()) {
    MakeRoomFor(*list, codes.size());
    for (auto& code : codes)
      list->push_back(std::move(code));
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

// A lexer over one piece of a body.
class PieceLexer final : public LoadLexer {
 public:
  PieceLexer(const char* begin, const char* end) { SetInput(begin, end); }
};

// Where a piece of the body begins: the "@" of a line's command tag that begins a block or a
// code block of the root.
struct Cut {
  const char* at;
  Boundary boundary;
};

// The lines a body may be cut at: a line feed, then the indentation of the root's blocks and
// "@begin" and a blank or a tab, or the root's own indentation and "@begin-code" and a blank or
// a tab. The lexer reads a command tag whole and no other token over a line end but a comment,
// which ends with it: such a line is where a token begins, unless a string's continuation or a
// code block is open there, and both meet an error at the tag (a piece that ends inside them
// meets the end of its input). The indentations are those of the body's first lines; when the
// root's blocks are indented otherwise, the pieces fail and the body is parsed in one.
class CutLines {
 public:
  // False when the body's first megabyte shows no root "@begin" line.
  bool Learn(const char* begin, const char* end) {
    const char* line = begin;
    const char* limit = end - begin > kLearnBytes ? begin + kLearnBytes : end;
    bool haveRoot = false;
    while (line < limit) {
      const char* tag = line;
      while (tag < end && (*tag == ' ' || *tag == '\t'))
        ++tag;
      if (StartsWith(tag, end, "@begin") && tag + 6 < end && (tag[6] == ' ' || tag[6] == '\t')) {
        if (!haveRoot) {
          codeIndent_.assign(line, tag);
          haveRoot = true;
        } else {
          blockIndent_.assign(line, tag);
          haveBlocks_ = true;
          break;
        }
      }
      const void* lineEnd = std::memchr(line, '\n', static_cast<std::size_t>(limit - line));
      if (lineEnd == nullptr)
        break;
      line = static_cast<const char*>(lineEnd) + 1;
    }
    return haveRoot;
  }

  // Whether the line that begins at line (after a line feed) is a cut, and of which kind.
  bool IsCut(const char* line, const char* end, Boundary& boundary) const {
    if (haveBlocks_ && HasTag(line, end, blockIndent_, "@begin")) {
      boundary = Boundary::Items;
      return true;
    }
    if (HasTag(line, end, codeIndent_, "@begin-code")) {
      boundary = Boundary::Codes;
      return true;
    }
    return false;
  }

 private:
  static constexpr std::ptrdiff_t kLearnBytes = std::ptrdiff_t{1} << 20;

  static bool StartsWith(const char* p, const char* end, std::string_view word) {
    return static_cast<std::size_t>(end - p) >= word.size() &&
           std::memcmp(p, word.data(), word.size()) == 0;
  }
  static bool HasTag(const char* line, const char* end, const std::string& indent,
                     std::string_view tag) {
    if (!StartsWith(line, end, indent))
      return false;
    const char* p = line + indent.size();
    if (!StartsWith(p, end, tag) || end - p <= static_cast<std::ptrdiff_t>(tag.size()))
      return false;
    const char after = p[tag.size()];
    return after == ' ' || after == '\t';
  }

  std::string blockIndent_;
  std::string codeIndent_;
  bool haveBlocks_ = false;
};

// The first cut in [from, limit), or false.
bool FindCut(const CutLines& lines, const char* from, const char* limit, const char* end,
             Cut& cut) {
  while (from < limit) {
    const void* lineFeed = std::memchr(from, '\n', static_cast<std::size_t>(limit - from));
    if (lineFeed == nullptr)
      return false;
    const char* line = static_cast<const char*>(lineFeed) + 1;
    if (line < limit && lines.IsCut(line, end, cut.boundary)) {
      cut.at = line;
      return true;
    }
    from = line;
  }
  return false;
}

// The last cut in [from, end), or false.
bool FindLastCut(const CutLines& lines, const char* from, const char* end, Cut& cut) {
  const std::string_view body(from, static_cast<std::size_t>(end - from));
  std::size_t lineFeed = body.size();
  while (lineFeed > 0) {
    lineFeed = body.rfind('\n', lineFeed - 1);
    if (lineFeed == std::string_view::npos)
      return false;
    const char* line = from + lineFeed + 1;
    if (lines.IsCut(line, end, cut.boundary)) {
      cut.at = line;
      return true;
    }
  }
  return false;
}

// Up to pieces cuts at about equal distances, the last one the body's last cut, so that little
// is left to parse after the pieces; none where the body shows no cuts.
std::vector<Cut> ChooseCuts(const char* begin, const char* end, unsigned pieces) {
  std::vector<Cut> cuts;
  CutLines lines;
  if (!lines.Learn(begin, end))
    return cuts;
  const auto size = static_cast<std::size_t>(end - begin);
  Cut last{};
  if (!FindLastCut(lines, begin + size / pieces * (pieces - 1), end, last))
    return cuts;
  const auto span = static_cast<std::size_t>(last.at - begin);
  const char* from = begin;
  for (unsigned i = 1; i < pieces; ++i) {
    const char* target = begin + span / pieces * i;
    Cut cut{};
    if (target < from)
      target = from;
    if (FindCut(lines, target, last.at, end, cut)) {
      cuts.push_back(cut);
      from = cut.at;
    }
  }
  cuts.push_back(last);
  return cuts;
}

// Whether the token at a cut is the one its boundary stands for. "@begin" and a blank always
// are; a code block may be a Lines item of the root or fail to read, where a parse in one goes
// another way. A piece that begins at the cut meets such a token as an error; the rest after
// the last cut is checked here.
bool CutTokenFits(const Cut& cut, const char* end) {
  if (cut.boundary == Boundary::Items)
    return true;
  PieceLexer lexer(cut.at, end);
  YYSTYPE value;
  return lexer.NextToken(value) == TOK_CODE;
}

// A piece between two cuts, parsed on a thread of the run's pool or on the thread that parses
// the body. What it read is handed to that thread whole, once every piece has been parsed: the
// piece's lexer, whose recent texts share text with the tree, is gone by then.
struct Piece {
  const char* begin = nullptr;
  const char* end = nullptr;
  Boundary start = Boundary::Items;
  Boundary last = Boundary::Items;
  SaveItemList items;
  SaveCodeList codes;
  bool parsed = false;

  void Parse() {
    try {
      PieceLexer lexer(begin, end);
      DataLoad state;
      state.SetLexer(&lexer);
      Parser parser(state);
      parser.StartAt(start);
      if (parser.RunPiece(last)) {
        items = parser.TakeItems();
        codes = parser.TakeCodes();
        parsed = true;
      }
    } catch (const std::bad_alloc&) {
      parsed = false;  // the body is parsed again in one, which meets the shortage itself
    }
  }
};

// Parses the body in pieces on up to threads threads: the first from the body's start on this
// thread, the others from their cuts, each from the stacks of its boundary, taken in order by
// this thread and the pool's free threads (pieces of the same length can take very different
// times, a run of objects against a run of code blocks, so there are several pieces to each
// thread); then the rest after the last cut as a parse in one would. Once a piece has failed the
// rest are left. False when a piece failed: nothing is reported then, and the body is to be
// parsed in one.
bool ParseInPieces(DataLoad& state, const std::vector<Cut>& cuts, unsigned threads, int& result) {
  LoadLexer& lexer = *state.Lexer();
  const char* const begin = lexer.InputPosition();
  const char* const end = lexer.InputEnd();
  // This thread's free blocks serve every thread that reads a piece, this one among them:
  // kept here, they would grow with each such file, since this thread takes in whatever the
  // piece threads leave over.
  auto mine = std::make_unique<HandedSmallBlocks>();
  mine->TakeFromThisThread();
  PutAsideSmallBlocks(std::move(mine));
  std::vector<std::unique_ptr<Piece>> pieces;
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    auto piece = std::make_unique<Piece>();
    piece->begin = cuts[i].at;
    piece->end = cuts[i + 1].at;
    piece->start = cuts[i].boundary;
    piece->last = cuts[i + 1].boundary;
    pieces.push_back(std::move(piece));
  }
  Parser parser(state);
  lexer.ContinueAt(begin, cuts.front().at);
  bool first = false;
  std::atomic<bool> failed{false};
  // Part 0, the first piece, is this thread's own.
  RunPartsOnThreads(pieces.size() + 1, threads, [&](std::size_t part) {
    if (failed.load(std::memory_order_relaxed))
      return;
    bool parsed = false;
    if (part == 0) {
      parsed = first = parser.RunPiece(cuts.front().boundary);
    } else {
      Piece& piece = *pieces[part - 1];
      piece.Parse();
      parsed = piece.parsed;
    }
    if (!parsed)
      failed.store(true, std::memory_order_relaxed);
  });
  bool parsed = first && CutTokenFits(cuts.back(), end);
  for (const auto& piece : pieces)
    parsed = parsed && piece->parsed;
  if (!parsed) {
    lexer.ContinueAt(begin, end);
    return false;
  }
  for (auto& piece : pieces)
    parser.Append(std::move(piece->items), std::move(piece->codes), piece->last);
  lexer.ContinueAt(cuts.back().at, end);
  state.SetParsedInPieces(true);
  result = parser.Run();
  return true;
}

constexpr unsigned kPiecesPerThread = 2;

}  // namespace

int Parse(DataLoad& state) {
  state.Reset();
  state.SetParsedInPieces(false);
  if (state.Lexer() == nullptr)
    return 1;
  const LoadLexer& lexer = *state.Lexer();
  const auto size = static_cast<std::size_t>(lexer.InputEnd() - lexer.InputPosition());
  if (kBoundaryStates.usable && size >= state.PiecesFromBytes()) {
    unsigned threads = DataLoad::PieceThreads();
    if (threads < 2 && state.Pieces() > 1)
      threads = 2;  // pieces asked for are read so even without a pool, on this thread alone
    unsigned pieces = state.Pieces();
    if (pieces == 0)
      pieces = threads * kPiecesPerThread;
    if (pieces > 1 && threads > 1) {
      const std::vector<Cut> cuts = ChooseCuts(lexer.InputPosition(), lexer.InputEnd(), pieces);
      int result = 1;
      if (!cuts.empty() && ParseInPieces(state, cuts, threads, result))
        return result;
    }
  }
  Parser parser(state);
  return parser.Run();
}
