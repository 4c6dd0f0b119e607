// The LALR(1) tables of the save-file grammar (rules 0 to 22, listed in kParseRules), written by
// reader/tools/make_parse_tables.py into ParseTables.cpp. The enums below index the tables'
// columns: ORDER is that of the generator's TERMINALS and NONTERMINALS lists; keep them tied.
#pragma once

#include <cstdint>

#include "reader/LoadLexer.h"

enum ParseTerminal : std::int8_t {
  kTermEnd,        // the end of the input
  kTermError,      // the grammar's error symbol
  kTermUndefined,  // a token number no rule knows
  kTermSlash,
  kTermLexError,
  kTermBegin,
  kTermAtEnd,
  kTermSemicolon,
  kTermComma,
  kTermCode,
  kTermCodeItem,
  kTermNumber,
  kTermString,
  kTermIdentifier,
  kTerminalCount
};

enum ParseNonterminal : std::int8_t {
  kNt_file,
  kNt_block_header,
  kNt_item_list,
  kNt_item,
  kNt_tag,
  kNt_rectangle,
  kNt_pair,
  kNt_nested_block,
  kNt_code_list,
  kNt_code,
  kNonterminalCount
};

constexpr int kRuleCount = 23;
constexpr int kStateCount = 48;

// An action entry: a state number above 0 shifts to that state; kActionError is no action;
// kActionAccept accepts; an entry of -2 - r reduces by rule r.
constexpr std::int8_t kActionError = 0;
constexpr std::int8_t kActionAccept = -1;
constexpr bool IsShift(std::int8_t action) {
  return action > 0;
}
constexpr bool IsReduce(std::int8_t action) {
  return action <= -2;
}
constexpr int ReducedRule(std::int8_t action) {
  return -2 - action;
}

struct ParseRule {
  std::int8_t symbol;  // a ParseNonterminal
  std::int8_t length;  // symbols of its form
};

extern const ParseRule kParseRules[kRuleCount];
extern const std::int8_t kParseAction[kStateCount][kTerminalCount];
// The rule a state reduces by on every token without an entry, or -1.
extern const std::int8_t kParseDefault[kStateCount];
// The state reached on a rule's symbol from a state, or -1.
extern const std::int8_t kParseGoto[kStateCount][kNonterminalCount];

// The column of a token number of the lexer.
int TerminalOf(int token);
