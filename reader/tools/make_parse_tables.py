#!/usr/bin/env python3
"""Builds the LALR(1) parse tables of the save-file grammar and writes reader/ParseTables.cpp.

Run from the repository root:  python3 reader/tools/make_parse_tables.py
  --check   exit 1 when reader/ParseTables.cpp differs from what would be written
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

# Terminals in symbol order. The first three are the ones Bison puts first; the rest are the
# lexer's tokens (reader/LoadLexer.h), which the parser maps with TerminalOf.
TERMINALS = [
    ("$end", "kTermEnd", "TOK_END_OF_INPUT"),
    ("error", "kTermError", None),
    ("$undefined", "kTermUndefined", None),
    ("SLASH", "kTermSlash", "TOK_SLASH"),
    ("LEX_ERROR", "kTermLexError", "TOK_LEX_ERROR"),
    ("BEGIN", "kTermBegin", "TOK_BEGIN"),
    ("END", "kTermAtEnd", "TOK_END"),
    ("SEMICOLON", "kTermSemicolon", "TOK_SEMICOLON"),
    ("COMMA", "kTermComma", "TOK_COMMA"),
    ("CODE", "kTermCode", "TOK_CODE"),
    ("CODE_ITEM", "kTermCodeItem", "TOK_CODE_ITEM"),
    ("NUMBER", "kTermNumber", "TOK_NUMBER"),
    ("STRING", "kTermString", "TOK_STRING"),
    ("IDENTIFIER", "kTermIdentifier", "TOK_IDENTIFIER"),
]

# Nonterminals in the order in which the rules first define them ($accept first), as Bison
# numbers them.
NONTERMINALS = ["$accept", "file", "block_header", "item_list", "item", "tag", "rectangle",
                "pair", "nested_block", "code_list", "code"]

# The rules, numbered from 0 as the parser's actions are (reader/Parser.cpp).
RULES = [
    ("file", ["BEGIN", "block_header", "item_list", "code_list", "END", "SEMICOLON"]),
    ("file", ["BEGIN", "block_header", "item_list", "code_list", "error", "END", "SEMICOLON"]),
    ("block_header", ["IDENTIFIER"]),
    ("block_header", ["IDENTIFIER", "STRING"]),
    ("item_list", []),
    ("item_list", ["item_list", "item"]),
    ("item_list", ["item_list", "nested_block"]),
    ("item_list", ["item_list", "error", "SEMICOLON"]),
    ("item", ["tag", "SEMICOLON"]),
    ("item", ["tag", "NUMBER", "SEMICOLON"]),
    ("item", ["tag", "IDENTIFIER", "SEMICOLON"]),
    ("item", ["tag", "STRING", "SEMICOLON"]),
    ("item", ["CODE_ITEM", "SEMICOLON"]),
    ("item", ["tag", "rectangle", "SEMICOLON"]),
    ("item", ["tag", "pair", "SEMICOLON"]),
    ("tag", ["IDENTIFIER"]),
    ("rectangle", ["NUMBER", "COMMA", "NUMBER", "COMMA", "NUMBER", "COMMA", "NUMBER"]),
    ("pair", ["NUMBER", "COMMA", "NUMBER"]),
    ("nested_block", ["BEGIN", "block_header", "item_list", "END", "SEMICOLON"]),
    ("code_list", []),
    ("code_list", ["code_list", "code"]),
    ("code_list", ["code_list", "error", "code"]),
    ("code", ["CODE", "SEMICOLON"]),
]

ACCEPT_RULE = len(RULES)  # $accept: file $end
ALL_RULES = RULES + [("$accept", ["file", "$end"])]

TERM_NAMES = [t[0] for t in TERMINALS]
SYMBOLS = TERM_NAMES + NONTERMINALS
SYMBOL_NUMBER = {name: i for i, name in enumerate(SYMBOLS)}
NTERM = len(TERM_NAMES)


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


NULLABLE, FIRST = nullable_and_first()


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


def emit(states, transitions, actions, defaults):
    out = []
    w = out.append
    w("// Generated by reader/tools/make_parse_tables.py; do not edit. Regenerate with")
    w("//   python3 reader/tools/make_parse_tables.py")
    w("// The LALR(1) tables of the save-file grammar. State numbers are those of a `bison -v`")
    w("// report on the same grammar.")
    w('#include "reader/ParseTables.h"')
    w("")
    w("static_assert(kStateCount == %d && kRuleCount == %d && kTerminalCount == %d &&"
      % (len(states), len(RULES), NTERM))
    w("                  kNonterminalCount == %d," % (len(NONTERMINALS) - 1))
    w('              "reader/ParseTables.h does not match the generated tables");')
    w("")
    w("// clang-format off")
    w("namespace {")
    w("constexpr std::int8_t ER = kActionError;")
    w("constexpr std::int8_t AC = kActionAccept;")
    w("constexpr std::int8_t S(int state) { return static_cast<std::int8_t>(state); }")
    w("constexpr std::int8_t R(int rule) { return static_cast<std::int8_t>(-2 - rule); }")
    w("}  // namespace")
    w("")
    w("// One row per rule: its symbol and how many symbols its form has.")
    w("const ParseRule kParseRules[kRuleCount] = {")
    for r, (lhs, rhs) in enumerate(RULES):
        w("    {kNt_%s, %d},  // %2d %s: %s" % (lhs, len(rhs), r, lhs, " ".join(rhs) or "(nothing)"))
    w("};")
    w("")
    w("// Columns in the order of ParseTerminal:")
    w("//           " + "".join("%-6s" % short(t) for t in TERM_NAMES).rstrip())
    w("const std::int8_t kParseAction[kStateCount][kTerminalCount] = {")
    for s in range(len(states)):
        cells = []
        for t in TERM_NAMES:
            a = actions[s].get(t)
            if a is None:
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
    w("// The rule a state reduces by on every token without an entry, or -1.")
    w("const std::int8_t kParseDefault[kStateCount] = {")
    for s in range(0, len(states), 10):
        w("    " + " ".join("%3d," % d for d in defaults[s:s + 10]) + "  // states %d-" % s)
    w("};")
    w("")
    w("// The state reached on a rule's symbol, or -1. Columns in the order of ParseNonterminal.")
    w("const std::int8_t kParseGoto[kStateCount][kNonterminalCount] = {")
    for s in range(len(states)):
        cells = ["%3d" % transitions[s].get(n, -1) for n in NONTERMINALS[1:]]
        w("    /* %2d */ {%s}," % (s, ",".join(cells)))
    w("};")
    w("")
    w("// clang-format on")
    w("")
    w("int TerminalOf(int token) {")
    w("  switch (token) {")
    for t in TERMINALS:
        if t[2]:
            w("    case %s:" % t[2])
            w("      return %s;" % t[1])
    w("    default:")
    w("      return kTermUndefined;")
    w("  }")
    w("}")
    return "\n".join(out) + "\n"


def short(t):
    return {"$end": "EOF", "error": "err", "$undefined": "und", "SLASH": "/", "LEX_ERROR": "lex",
            "BEGIN": "@b", "END": "@e", "SEMICOLON": ";", "COMMA": ",", "CODE": "cod",
            "CODE_ITEM": "itm", "NUMBER": "num", "STRING": "str", "IDENTIFIER": "id"}[t]


def header_constants(states):
    return "kStateCount = %d" % len(states)


def yacc_grammar():
    lines = ["%token SLASH 47", "%token LEX_ERROR 127"]
    for i, t in enumerate(TERM_NAMES[5:]):
        lines.append("%%token %s %d" % (t, 128 + i))
    lines.append("%%")
    for lhs, rhs in RULES:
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
    states, transitions = build_lr0()
    closures = lalr_lookaheads(states, transitions)
    actions, defaults, conflicts = build_actions(states, transitions, closures)
    if "--yacc" in sys.argv:
        sys.stdout.write(yacc_grammar())
        return 0
    if "--compare" in sys.argv:
        with open(sys.argv[sys.argv.index("--compare") + 1]) as f:
            return compare(f.read(), report(states, transitions, actions, defaults, conflicts))
    if "--report" in sys.argv:
        sys.stdout.write(report(states, transitions, actions, defaults, conflicts))
        return 0
    text = emit(states, transitions, actions, defaults)
    path = os.path.join(root, "reader", "ParseTables.cpp")
    if "--check" in sys.argv:
        with open(path) as f:
            current = f.read()
        if current != text:
            sys.stderr.write("reader/ParseTables.cpp is out of date; regenerate it\n")
            return 1
        return 0
    with open(path, "w") as f:
        f.write(text)
    sys.stdout.write("%d states, %s; conflicts resolved: %d\n"
                     % (len(states), header_constants(states), len(conflicts)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
