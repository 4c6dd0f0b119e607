#!/usr/bin/env python3
"""Writes a synthetic v1.2 form of about MEGABYTES to PATH, the same bytes for the same SEED.

    gen_form.py PATH MEGABYTES [SEED] [--short-lines]

The form looks like a real one, only larger: Object blocks of several classes with design
items, component data (some properties that the converter promotes, long captions that need
continuation lines), events of many kinds with their handlers (an "Initialize" event now and
then), line-list items, comments and tabs; the handlers' code blocks follow at the end. Prints
the size and the numbers of items, events and handlers. With --short-lines, nine tenths of the
file are handlers of many very short code lines (braces, "x++;", calls with a number of their
own): the form whose tree costs most per byte."""
import random
import sys

CLASSES = ["WPushButton", "WTextBox", "WListBox", "WComboBox", "WLabel", "WCheckBox",
           "WGroupBox", "WDataWindow"]
EVENTS = ["Click", "DoubleClick", "Change", "GotFocus", "LostFocus", "KeyDown", "MouseMove",
          "Paint", "Resize", "Timer", "Initialize", "Create", "Destroy", "Select", "Scroll"]
PROMOTED = ["Cancel", "OK", "DataSource", "SQL", "AutoOpen", "MaxLength"]
WORDS = ["alpha", "beta", "gamma", "delta", "total", "count", "value", "source", "event",
         "result", "index", "buffer", "window", "caption", "record"]


def write_form(path, target_bytes, seed, short_lines=False):
    rnd = random.Random(seed)
    parts = []
    size = 0
    items = events = 0
    handlers = []

    def put(text):
        nonlocal size
        parts.append(text)
        size += len(text)

    put('Save Format v1.2\r\n// generated form\r\n@begin Form "BigForm"\r\n'
        ' DesignRect 0,0,640,480;\r\n Caption "A generated form";\r\n')
    # The handlers' code blocks take about half of the file (nine tenths with short lines).
    budget = target_bytes // 10 if short_lines else target_bytes // 2
    n = 0
    while size < budget:
        cls = rnd.choice(CLASSES)
        put(f' @begin Object "{cls}"\r\n  DesignName "{cls[1:]}{n}";\r\n'
            f'  DesignRect {rnd.randint(0, 600)},{rnd.randint(0, 400)},'
            f'{rnd.randint(10, 300)},{rnd.randint(10, 80)};\r\n'
            f'  TabIndex {n};\r\n  HelpContextID {rnd.randint(-5, 99999)};\r\n'
            f'  Visible TRUE;\r\n\tAnchor 1,2;\r\n')
        items += 7
        put('  @begin ComponentData\r\n')
        words = " ".join(rnd.choice(WORDS) for _ in range(rnd.randint(2, 12)))
        put(f'   Caption "{words} \\"{n}\\"\\t";\r\n   Disabled {rnd.randint(0, 1)};\r\n'
            f'   FontSize {rnd.randint(8, 14)};\r\n')
        items += 3
        if rnd.random() < 0.3:
            put(f'   {rnd.choice(PROMOTED)} {rnd.randint(0, 1)};\r\n')
            items += 1
        if rnd.random() < 0.05:
            # A long value in continuation parts, as the writer cuts them.
            long_text = " ".join(rnd.choice(WORDS) for _ in range(rnd.randint(60, 200)))
            chunks = [long_text[i:i + 250] for i in range(0, len(long_text), 250)]
            put('   ToolTip ' + '+\r\n'.join(f'"{c}"' for c in chunks) + ';\r\n')
            items += 1
        put('  @end;\r\n')
        for _ in range(rnd.choice([0, 1, 1, 1, 2, 3])):
            event = rnd.choice(EVENTS)
            function = f"BigForm_{cls[1:]}{n}_{event}"
            put(f'  @begin Event "{event}"\r\n   FunctionName "{function}";\r\n'
                f'   Parameter "WEventData";\r\n  @end;\r\n')
            events += 1
            items += 2
            handlers.append((function, event))
        if rnd.random() < 0.02:
            put('  @begin-code Comments\r\n\r\n   a note of the designer\r\n\r\n'
                '  @end-code;\r\n')
            items += 1
        put(' @end;\r\n')
        n += 1

    for function, event in handlers:
        if size >= target_bytes:
            break
        put(f'\r\n@begin-code Code "BigForm::{function}"\r\n\r\n'
            f'WBool BigForm::{function}( WObject * source, WEventData * event )\r\n{{\r\n')
        if short_lines:
            for _ in range(rnd.randint(300, 1000)):
                kind = rnd.random()
                if kind < 0.4:
                    put(f'f{rnd.randint(0, 99999)}();\r\n')
                else:
                    put(rnd.choice(["{", "}", "\t}", "x++;", "\ty=0;", "//", "a=b;"]) + '\r\n')
        for _ in range(0 if short_lines else rnd.randint(2, 12)):
            a, b = rnd.choice(WORDS), rnd.choice(WORDS)
            put(f'\t{a} += compute( {b}, {rnd.randint(0, 999)} ); // {rnd.choice(WORDS)}\r\n')
        if rnd.random() < 0.1:
            put('    @@ a line that starts with an at-sign\r\n')
        put('    return( FALSE );\r\n}\r\n\r\n@end-code;\r\n')
    put('@end;\r\n')
    with open(path, "w", newline="") as out:
        out.write("".join(parts))
    return size, items, events, len(handlers)


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    path, megabytes = args[0], float(args[1])
    seed = int(args[2]) if len(args) > 2 else 1
    size, items, events, handlers = write_form(path, int(megabytes * 1e6), seed,
                                               "--short-lines" in sys.argv)
    print(f"{path}: {size / 1e6:.1f} MB, {items} items, {events} events, {handlers} handlers")


if __name__ == "__main__":
    main()
