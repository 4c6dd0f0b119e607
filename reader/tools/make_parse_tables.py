#!/usr/bin/env python3
"""Builds the LALR(1) parse tables of the save-file grammar and writes them with the token and
rule enumerations: reader/LoadTokens.h, reader/ParseTables.h and reader/ParseTables.cpp.

Run from the repository root:  python3 reader/tools/make_parse_tables.py
  --check   exit 1 when a generated file differs from what would be written
  --report  print every state with its items and actions
  --yacc    print the grammar as a yacc file, for a reference report:
              python3 reader/tools/make_parse_tables.py --yacc > /tmp/g.y && bison -v /tmp/g.y
  --compare FILE  compare the actions of every state with a `bison -v` report FILE

The tables follow the conventions of the yacc family as GNU Bison applies them by default:
- states are numbered in the order Bison numbers its LR(0) states (breadth first, successors
  in symbol order), so that a state number here is the same state in a `bison -v` report;
- a shift/reduce conflict goes to the shift, a reduce/reduce conflict to the lower rule;
- a state that shifts `error` has no default reduction;
- every other state with a reduction takes as its default the reduction with the most
  look-ahead tokens (ties to the lower rule), and that rule's explicit entries are dropped.
"""
import os
import sys

# Terminals in symbol order: (grammar name, column enumerator, token constant, token number,
# what the lexer means by it). The first three are the ones Bison puts first; the rest are the
# lexer's tokens. The token constants, their numbers and their names are written from this list
# into reader/LoadTokens.h and reader/ParseTables.cpp, so that it is their one source.
TERMINALS = [
    ("$end", "kTermEnd", "TOK_END_OF_INPUT", 0, "the end of the body"),
    ("error", "kTermError", None, None, None),
    ("$undefined", "kTermUndefined", None, None, None),
    ("SLASH", "kTermSlash", "TOK_SLASH", 47, 'a "/" not followed by "/": no rule takes it'),
    ("LEX_ERROR", "kTermLexError", "TOK_LEX_ERROR", 127, "a lexical error; its code says which"),
    ("BEGIN", "kTermBegin", "TOK_BEGIN", 128, '"@begin"'),
    ("END", "kTermAtEnd", "TOK_END", 129, '"@end"'),
    ("SEMICOLON", "kTermSemicolon", "TOK_SEMICOLON", 130, None),
    ("COMMA", "kTermComma", "TOK_COMMA", 131, None),
    ("CODE", "kTermCode", "TOK_CODE", 132, "a code block tagged Code: a code object"),
    ("CODE_ITEM", "kTermCodeItem", "TOK_CODE_ITEM", 133, "a code block with another tag: a Lines item"),
    ("NUMBER", "kTermNumber", "TOK_NUMBER", 134, None),
    ("STRING", "kTermString", "TOK_STRING", 135, None),
    ("IDENTIFIER", "kTermIdentifier", "TOK_IDENTIFIER", 136, None),
]

# Nonterminals in the order in which the rules first define them ($accept first), as Bison
# numbers them.
NONTERMINALS = ["$accept", "file", "block_header", "item_list", "item", "tag", "rectangle",
                "pair", "nested_block", "code_list", "code"]

# The rules, numbered from 0, each with the name of its GrammarRule enumerator, on which the
# parser's actions switch (reader/Parser.cpp).
RULES = [
    ("file", ["BEGIN", "block_header", "item_list", "code_list", "END", "SEMICOLON"], "File"),
    ("file", ["BEGIN", "block_header", "item_list", "code_list", "error", "END", "SEMICOLON"],
     "FileAfterCodeError"),
    ("block_header", ["IDENTIFIER"], "BlockHeader"),
    ("block_header", ["IDENTIFIER", "STRING"], "BlockHeaderWithValue"),
    ("item_list", [], "ItemListEmpty"),
    ("item_list", ["item_list", "item"], "ItemListItem"),
    ("item_list", ["item_list", "nested_block"], "ItemListBlock"),
    ("item_list", ["item_list", "error", "SEMICOLON"], "ItemListError"),
    ("item", ["tag", "SEMICOLON"], "ItemNoValue"),
    ("item", ["tag", "NUMBER", "SEMICOLON"], "ItemNumber"),
    ("item", ["tag", "IDENTIFIER", "SEMICOLON"], "ItemIdentifier"),
    ("item", ["tag", "STRING", "SEMICOLON"], "ItemString"),
    ("item", ["CODE_ITEM", "SEMICOLON"], "ItemLines"),
    ("item", ["tag", "rectangle", "SEMICOLON"], "ItemRect"),
    ("item", ["tag", "pair", "SEMICOLON"], "ItemPair"),
    ("tag", ["IDENTIFIER"], "Tag"),
    ("rectangle", ["NUMBER", "COMMA", "NUMBER", "COMMA", "NUMBER", "COMMA", "NUMBER"], "Rectangle"),
    ("pair", ["NUMBER", "COMMA", "NUMBER"], "Pair"),
    ("nested_block", ["BEGIN", "block_header", "item_list", "END", "SEMICOLON"], "NestedBlock"),
    ("code_list", [], "CodeListEmpty"),
    ("code_list", ["code_list", "code"], "CodeListCode"),
    ("code_list", ["code_list", "error", "code"], "CodeListError"),
    ("code", ["CODE", "SEMICOLON"], "Code"),
]

# Every table cell is one signed byte: a shift holds a state number, a reduction -2 - rule, a
# goto a state number, and the parser's state stack holds states in the same type. A grammar
# whose numbers leave that range is refused, since a wider number would wrap silently.
CELL_TYPE = "std::int8_t"
CELL_MIN, CELL_MAX = -128, 127

TERM_NAMES = [t[0] for t in TERMINALS]
SYMBOLS = TERM_NAMES + NONTERMINALS
SYMBOL_NUMBER = {name: i for i, name in enumerate(SYMBOLS)}
NTERM = len(TERM_NAMES)


def use_rules(rules):
    """Makes rules the grammar that the functions below work on."""
    global RULES, ACCEPT_RULE, ALL_RULES, NULLABLE, FIRST
    RULES = rules
    ACCEPT_RULE = len(RULES)  # $accept: file $end
    ALL_RULES = [(lhs, rhs) for lhs, rhs, _ in RULES] + [("$accept", ["file", "$end"])]
    NULLABLE, FIRST = nullable_and_first()


def is_terminal(name):
    return SYMBOL_NUMBER[name] < NTERM


def rules_of(lhs):
    return [r for r, (left, _) in enumerate(ALL_RULES) if left == lhs]


def nullable_and_first():
    nullable = set()
    first = {n: set() for n in NONTERMINALS}
    changed = True
    while changed:
        changed = False
        for lhs, rhs in ALL_RULES:
            before = (lhs in nullable, len(first[lhs]))
            all_nullable = True
            for sym in rhs:
                if is_terminal(sym):
                    first[lhs].add(sym)
                    all_nullable = False
                    break
                first[lhs] |= first[sym]
                if sym not in nullable:
                    all_nullable = False
                    break
            if all_nullable:
                nullable.add(lhs)
            if (lhs in nullable, len(first[lhs])) != before:
                changed = True
    return nullable, first


def first_of_sequence(symbols, follow):
    """FIRST of symbols followed by the set follow."""
    result = set()
    for sym in symbols:
        if is_terminal(sym):
            result.add(sym)
            return result
        result |= FIRST[sym]
        if sym not in NULLABLE:
            return result
    return result | follow


def closure0(kernel):
    items = list(kernel)
    seen = set(items)
    i = 0
    while i < len(items):
        rule, dot = items[i]
        rhs = ALL_RULES[rule][1]
        if dot < len(rhs) and not is_terminal(rhs[dot]):
            for r in rules_of(rhs[dot]):
                if (r, 0) not in seen:
                    seen.add((r, 0))
                    items.append((r, 0))
        i += 1
    # Bison orders a closure by item position in the grammar: rules in order.
    return sorted(items, key=lambda it: (it[0], it[1]))


def build_lr0():
    start = ((ACCEPT_RULE, 0),)
    states = [start]
    index = {start: 0}
    transitions = []
    i = 0
    while i < len(states):
        items = closure0(states[i])
        successors = {}
        for rule, dot in items:
            rhs = ALL_RULES[rule][1]
            if dot < len(rhs):
                successors.setdefault(rhs[dot], []).append((rule, dot + 1))
        trans = {}
        for sym in sorted(successors, key=lambda s: SYMBOL_NUMBER[s]):
            kernel = tuple(sorted(successors[sym]))
            if kernel not in index:
                index[kernel] = len(states)
                states.append(kernel)
            trans[sym] = index[kernel]
        transitions.append(trans)
        i += 1
    return states, transitions


def lalr_lookaheads(states, transitions):
    """Look-ahead sets of every item of every state's closure, by propagation to a fixed point."""
    kernel_la = [{item: set() for item in kernel} for kernel in states]
    changed = True
    closures = [None] * len(states)
    while changed:
        changed = False
        for s, kernel in enumerate(states):
            la = {item: set(kernel_la[s][item]) for item in kernel}
            order = list(kernel)
            i = 0
            while i < len(order):
                rule, dot = order[i]
                rhs = ALL_RULES[rule][1]
                if dot < len(rhs) and not is_terminal(rhs[dot]):
                    follow = first_of_sequence(rhs[dot + 1:], la[(rule, dot)])
                    for r in rules_of(rhs[dot]):
                        item = (r, 0)
                        if item not in la:
                            la[item] = set()
                            order.append(item)
                        if not follow <= la[item]:
                            la[item] |= follow
                            # Revisit: an item's growth must reach the items it closes over.
                            order.append(item)
                i += 1
            closures[s] = la
            for (rule, dot), look in la.items():
                rhs = ALL_RULES[rule][1]
                if dot < len(rhs) and rhs[dot] in transitions[s]:
                    target = transitions[s][rhs[dot]]
                    dest = kernel_la[target][(rule, dot + 1)]
                    if not look <= dest:
                        dest |= look
                        changed = True
    return closures


def build_actions(states, transitions, closures):
    actions = []  # per state: {terminal: ("s", state) | ("r", rule) | ("acc",)}
    defaults = []
    conflicts = []
    for s in range(len(states)):
        row = {}
        for sym, target in transitions[s].items():
            if sym == "$end":
                row[sym] = ("acc",)  # the state after $end is only reached by accepting
            elif is_terminal(sym):
                row[sym] = ("s", target)
        reductions = sorted((rule, look) for (rule, dot), look in closures[s].items()
                            if dot == len(ALL_RULES[rule][1]) and rule != ACCEPT_RULE)
        for rule, look in reductions:
            for t in sorted(look, key=lambda x: SYMBOL_NUMBER[x]):
                if t in row:
                    old = row[t]
                    conflicts.append((s, t, old, rule))
                    if old[0] == "r" and rule < old[1]:
                        row[t] = ("r", rule)
                    continue  # shift wins; the lower rule wins
                row[t] = ("r", rule)
        default = -1
        if not ("error" in row and row["error"][0] == "s"):
            best = 0
            for rule, _ in reductions:
                count = sum(1 for a in row.values() if a == ("r", rule))
                if count > best:
                    best, default = count, rule
            if default >= 0:
                row = {t: a for t, a in row.items() if a != ("r", default)}
        actions.append(row)
        defaults.append(default)
    return actions, defaults, conflicts


def item_text(rule, dot):
    lhs, rhs = ALL_RULES[rule]
    body = rhs[:dot] + ["."] + rhs[dot:]
    return "%s: %s" % (lhs, " ".join(body))


def report(states, transitions, actions, defaults, conflicts):
    lines = []
    for s, kernel in enumerate(states):
        lines.append("State %d" % s)
        for rule, dot in kernel:
            lines.append("    %s" % item_text(rule, dot))
        for t in TERM_NAMES:
            a = actions[s].get(t)
            if a is None:
                continue
            if a[0] == "s":
                lines.append("    %-12s shift, and go to state %d" % (t, a[1]))
            elif a[0] == "r":
                lines.append("    %-12s reduce using rule %d (%s)" % (t, a[1], ALL_RULES[a[1]][0]))
            else:
                lines.append("    %-12s accept" % t)
        if defaults[s] >= 0:
            lines.append("    %-12s reduce using rule %d (%s)"
                         % ("$default", defaults[s], ALL_RULES[defaults[s]][0]))
        for n in NONTERMINALS:
            if n in transitions[s]:
                lines.append("    %-12s go to state %d" % (n, transitions[s][n]))
        lines.append("")
    for s, t, old, rule in conflicts:
        lines.append("conflict in state %d on %s: %s against reduce %d" % (s, t, old, rule))
    return "\n".join(lines) + "\n"


GENERATED_NOTE = [
    "// Generated by reader/tools/make_parse_tables.py; do not edit. Regenerate with",
    "//   python3 reader/tools/make_parse_tables.py",
]


def rule_text(rule):
    lhs, rhs = ALL_RULES[rule]
    return "%s: %s" % (lhs, " ".join(rhs) or "(nothing)")


def token_name(constant):
    return constant[len("TOK_"):]


def emit_tokens_header():
    out = list(GENERATED_NOTE)
    w = out.append
    w("// The token numbers of the lexer (LoadLexer), written from the grammar's list of terminals;")
    w("// the parse tables map them to their columns with TerminalOf (reader/ParseTables.h).")
    w("#pragma once")
    w("")
    w("enum LoadToken : int {")
    for _, _, constant, number, meaning in TERMINALS:
        if constant is None:
            continue
        if meaning:
            w("  // %s" % meaning)
        w("  %s = %d," % (constant, number))
    w("};")
    w("")
    w("// The name of a token number: its constant without the prefix (\"IDENTIFIER\" for")
    w("// TOK_IDENTIFIER); null for a number that is no token.")
    w("const char* TokenName(int token);")
    return "\n".join(out) + "\n"


def emit_tables_header(states):
    out = list(GENERATED_NOTE)
    w = out.append
    w("// The LALR(1) tables of the save-file grammar, defined in ParseTables.cpp. The enumerations")
    w("// below index the tables' columns and name the rules; they are written from the same lists as")
    w("// the tables, so that the two cannot drift apart.")
    w("#pragma once")
    w("")
    w("#include <cstdint>")
    w("")
    w('#include "reader/LoadTokens.h"')
    w("")
    w("// One cell of the tables, and one entry of the parser's state stack.")
    w("using ParseCell = %s;" % CELL_TYPE)
    w("")
    w("enum ParseTerminal : ParseCell {")
    for name, enumerator, _, _, _ in TERMINALS:
        if name == "$end":
            w("  // the end of the input")
        elif name == "error":
            w("  // the grammar's error symbol")
        elif name == "$undefined":
            w("  // a token number no rule knows")
        w("  %s," % enumerator)
    w("  kTerminalCount")
    w("};")
    w("")
    w("enum ParseNonterminal : ParseCell {")
    for n in NONTERMINALS[1:]:
        w("  kNt_%s," % n)
    w("  kNonterminalCount")
    w("};")
    w("")
    w("// The rules in table order. The parser's actions switch on them without a default, so that")
    w("// the compiler names a rule that has no action.")
    w("enum class GrammarRule : ParseCell {")
    for r, (_, _, name) in enumerate(RULES):
        w("  // %s" % rule_text(r))
        w("  %s," % name)
    w("};")
    w("")
    w("constexpr int kRuleCount = %d;" % len(RULES))
    w("constexpr int kStateCount = %d;" % len(states))
    w("")
    w("// An action entry: a state number above 0 shifts to that state; kActionError is no action;")
    w("// kActionAccept accepts; an entry of -2 - r reduces by rule r.")
    w("constexpr ParseCell kActionError = 0;")
    w("constexpr ParseCell kActionAccept = -1;")
    w("constexpr bool IsShift(ParseCell action) {")
    w("  return action > 0;")
    w("}")
    w("constexpr bool IsReduce(ParseCell action) {")
    w("  return action <= -2;")
    w("}")
    w("constexpr GrammarRule ReducedRule(ParseCell action) {")
    w("  return static_cast<GrammarRule>(-2 - action);")
    w("}")
    w("constexpr ParseCell ReduceAction(int rule) {")
    w("  return static_cast<ParseCell>(-2 - rule);")
    w("}")
    w("")
    w("struct ParseRule {")
    w("  ParseCell symbol;  // a ParseNonterminal")
    w("  ParseCell length;  // symbols of its form")
    w("};")
    w("")
    w("extern const ParseRule kParseRules[kRuleCount];")
    w("// A state that reduces by one rule on every token without an entry of its own (its default")
    w("// reduction) holds that reduction in each such entry, so that every token costs one lookup;")
    w("// only a state without a default has kActionError entries.")
    w("extern const ParseCell kParseAction[kStateCount][kTerminalCount];")
    w("// The state reached on a rule's symbol from a state, or -1.")
    w("extern const ParseCell kParseGoto[kStateCount][kNonterminalCount];")
    w("")
    limit = max(number for _, _, constant, number, _ in TERMINALS if constant) + 1
    w("// The column of each token number below kTokenLimit; kTermUndefined for a number that is")
    w("// no token. The parser looks up every token: one load instead of a switch.")
    w("constexpr int kTokenLimit = %d;" % limit)
    w("extern const ParseCell kTerminalOfToken[kTokenLimit];")
    w("")
    w("// The column of a token number of the lexer.")
    w("inline int TerminalOf(int token) {")
    w("  if (token < 0 || token >= kTokenLimit)")
    w("    return kTermUndefined;")
    w("  return kTerminalOfToken[token];")
    w("}")
    return "\n".join(out) + "\n"


def emit_tables_source(states, transitions, actions, defaults):
    out = list(GENERATED_NOTE)
    w = out.append
    w("// The LALR(1) tables of the save-file grammar. State numbers are those of a `bison -v`")
    w("// report on the same grammar.")
    w('#include "reader/ParseTables.h"')
    w("")
    w("// clang-format off")
    w("namespace {")
    w("constexpr ParseCell ER = kActionError;")
    w("constexpr ParseCell AC = kActionAccept;")
    w("constexpr ParseCell UN = kTermUndefined;")
    w("constexpr ParseCell S(int state) { return static_cast<ParseCell>(state); }")
    w("constexpr ParseCell R(int rule) { return ReduceAction(rule); }")
    w("}  // namespace")
    w("")
    w("// One row per rule: its symbol and how many symbols its form has.")
    w("const ParseRule kParseRules[kRuleCount] = {")
    for r, (lhs, rhs, _) in enumerate(RULES):
        w("    {kNt_%s, %d},  // %2d %s" % (lhs, len(rhs), r, rule_text(r)))
    w("};")
    w("")
    w("// Columns in the order of ParseTerminal:")
    w("//           " + "".join("%-6s" % short(t) for t in TERM_NAMES).rstrip())
    w("const ParseCell kParseAction[kStateCount][kTerminalCount] = {")
    for s in range(len(states)):
        cells = []
        for t in TERM_NAMES:
            a = actions[s].get(t)
            if a is None and defaults[s] >= 0:
                cells.append("R(%d)" % defaults[s])
            elif a is None:
                cells.append("ER")
            elif a[0] == "s":
                cells.append("S(%d)" % a[1])
            elif a[0] == "r":
                cells.append("R(%d)" % a[1])
            else:
                cells.append("AC")
        for r, d in states[s]:
            w("    // %s" % item_text(r, d))
        w("    /* %2d */ {%s}," % (s, "".join("%-6s" % (c + ",") for c in cells).rstrip(" ,")))
    w("};")
    w("")
    w("// The state reached on a rule's symbol, or -1. Columns in the order of ParseNonterminal.")
    w("const ParseCell kParseGoto[kStateCount][kNonterminalCount] = {")
    for s in range(len(states)):
        cells = ["%3d" % transitions[s].get(n, -1) for n in NONTERMINALS[1:]]
        w("    /* %2d */ {%s}," % (s, ",".join(cells)))
    w("};")
    w("")
    columns = {number: enumerator for _, enumerator, constant, number, _ in TERMINALS if constant}
    limit = max(columns) + 1
    w("// The column of each token number; UN: no token.")
    w("const ParseCell kTerminalOfToken[kTokenLimit] = {")
    for start in range(0, limit, 8):
        row = [columns.get(n, "UN") for n in range(start, min(start + 8, limit))]
        w("    /* %3d */ %s," % (start, ", ".join(row)))
    w("};")
    w("")
    w("// clang-format on")
    w("")
    w("const char* TokenName(int token) {")
    w("  switch (token) {")
    for _, _, constant, _, _ in TERMINALS:
        if constant:
            w("    case %s:" % constant)
            w('      return "%s";' % token_name(constant))
    w("    default:")
    w("      return nullptr;")
    w("  }")
    w("}")
    return "\n".join(out) + "\n"


class GrammarTooLarge(Exception):
    pass


def check_cells(states):
    """Raises GrammarTooLarge when a number of the tables does not fit their cell type."""
    largest_state = len(states) - 1
    if largest_state > CELL_MAX:
        raise GrammarTooLarge("%d states: a state number above %d does not fit the tables' cells (%s)"
                              % (len(states), CELL_MAX, CELL_TYPE))
    lowest_reduce = -2 - (len(RULES) - 1)
    if lowest_reduce < CELL_MIN:
        raise GrammarTooLarge("%d rules: the reduction by rule %d (%d) does not fit the tables' cells (%s)"
                              % (len(RULES), len(RULES) - 1, lowest_reduce, CELL_TYPE))
    longest = max(len(rhs) for _, rhs, _ in RULES)
    if longest > CELL_MAX:
        raise GrammarTooLarge("a rule of %d symbols: its length does not fit the tables' cells (%s)"
                              % (longest, CELL_TYPE))
    if len(NONTERMINALS) - 1 > CELL_MAX or NTERM > CELL_MAX:
        raise GrammarTooLarge("too many symbols for the tables' cells (%s)" % CELL_TYPE)


def build():
    """The states, transitions, actions, defaults and conflicts of the grammar in use; raises
    GrammarTooLarge when the tables could not hold them."""
    states, transitions = build_lr0()
    closures = lalr_lookaheads(states, transitions)
    actions, defaults, conflicts = build_actions(states, transitions, closures)
    check_cells(states)
    return states, transitions, actions, defaults, conflicts


def generated_files(states, transitions, actions, defaults):
    """Each generated file's path under the repository root, with its text."""
    return [
        (os.path.join("reader", "LoadTokens.h"), emit_tokens_header()),
        (os.path.join("reader", "ParseTables.h"), emit_tables_header(states)),
        (os.path.join("reader", "ParseTables.cpp"),
         emit_tables_source(states, transitions, actions, defaults)),
    ]


def short(t):
    return {"$end": "EOF", "error": "err", "$undefined": "und", "SLASH": "/", "LEX_ERROR": "lex",
            "BEGIN": "@b", "END": "@e", "SEMICOLON": ";", "COMMA": ",", "CODE": "cod",
            "CODE_ITEM": "itm", "NUMBER": "num", "STRING": "str", "IDENTIFIER": "id"}[t]


def yacc_grammar():
    lines = ["%%token %s %d" % (name, number) for name, _, _, number, _ in TERMINALS
             if number is not None and name != "$end"]
    lines.append("%%")
    for lhs, rhs, _ in RULES:
        lines.append("%s: %s ;" % (lhs, " ".join(rhs) or "%empty"))
    lines.append("%%")
    return "\n".join(lines) + "\n"


def action_lines(text, rule_offset):
    """(state, symbol, action) of a report; rule numbers lowered by rule_offset."""
    import re
    out = set()
    state = None
    for line in text.splitlines():
        m = re.match(r"^State (\d+)$", line)
        if m:
            state = int(m.group(1))
            continue
        if state is None:
            continue
        m = re.match(r"^\s+(\S+)\s+(shift, and go to|go to) state (\d+)$", line)
        if m:
            out.add((state, m.group(1), "goto %s" % m.group(3)))
            continue
        m = re.match(r"^\s+(\S+)\s+reduce using rule (\d+)", line)
        if m:
            out.add((state, m.group(1), "reduce %d" % (int(m.group(2)) - rule_offset)))
            continue
        m = re.match(r"^\s+(\S+)\s+accept$", line)
        if m:
            out.add((state, m.group(1), "accept"))
    return out


def compare(bison_report, ours):
    theirs = action_lines(bison_report, 1)  # Bison numbers its own $accept rule 0
    mine = action_lines(ours, 0)
    # Bison shifts $end into a state that accepts by default; here $end accepts at once.
    theirs = {a for a in theirs if a[1] != "$end" and a[2] != "accept"}
    mine = {a for a in mine if a[1] != "$end"}
    for a in sorted(theirs ^ mine):
        sys.stdout.write("differs: state %d %s %s (%s)\n"
                         % (a[0], a[1], a[2], "bison" if a in theirs else "here"))
    sys.stdout.write("%d actions compared\n" % len(theirs | mine))
    return 0 if theirs == mine else 1


def main():
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    try:
        states, transitions, actions, defaults, conflicts = build()
    except GrammarTooLarge as refusal:
        sys.stderr.write("make_parse_tables.py: grammar refused: %s\n" % refusal)
        return 1
    if "--yacc" in sys.argv:
        sys.stdout.write(yacc_grammar())
        return 0
    if "--compare" in sys.argv:
        with open(sys.argv[sys.argv.index("--compare") + 1]) as f:
            return compare(f.read(), report(states, transitions, actions, defaults, conflicts))
    if "--report" in sys.argv:
        sys.stdout.write(report(states, transitions, actions, defaults, conflicts))
        return 0
    files = generated_files(states, transitions, actions, defaults)
    if "--check" in sys.argv:
        stale = []
        for path, text in files:
            try:
                with open(os.path.join(root, path)) as f:
                    current = f.read()
            except OSError:
                current = None
            if current != text:
                stale.append(path)
        for path in stale:
            sys.stderr.write("%s is out of date; regenerate it\n" % path)
        return 1 if stale else 0
    for path, text in files:
        with open(os.path.join(root, path), "w") as f:
            f.write(text)
    sys.stdout.write("%d states, %d rules; conflicts resolved: %d\n"
                     % (len(states), len(RULES), len(conflicts)))
    return 0


use_rules(RULES)

if __name__ == "__main__":
    sys.exit(main())
