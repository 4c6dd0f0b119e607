#!/usr/bin/env python3
"""Checks that make_parse_tables.py refuses a grammar whose tables would not fit their cells,
and builds the save-file grammar itself. Run: python3 reader/tools/test_make_parse_tables.py"""
import os
import sys

sys.dont_write_bytecode = True  # leave no cache beside the generator
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_parse_tables as gen  # noqa: E402


def main():
    grammar = list(gen.RULES)
    failures = []

    states = gen.build()[0]
    if len(states) > gen.CELL_MAX + 1:
        failures.append("the save-file grammar itself does not fit")

    # (what is wrong, the extra rules, a word the refusal must name)
    cases = [
        # Each symbol of a long form is a state of its own: 48 + 130 states.
        ("too many states",
         [("item", ["tag"] + ["NUMBER"] * 130 + ["SEMICOLON"], "Long")], "states"),
        # Copies of a rule add reductions but no state: rule 149 reduces as -151.
        ("too many rules", [("code", ["CODE", "SEMICOLON"], "Copy%d" % i) for i in range(127)],
         "rules"),
    ]
    for what, extra, word in cases:
        gen.use_rules(grammar + extra)
        try:
            gen.build()
            failures.append("%s: not refused" % what)
        except gen.GrammarTooLarge as refusal:
            if word not in str(refusal):
                failures.append("%s: refused as \"%s\"" % (what, refusal))
    gen.use_rules(grammar)

    for failure in failures:
        sys.stderr.write("FAILED: %s\n" % failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
