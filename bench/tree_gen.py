#!/usr/bin/env python3
"""Writes a synthetic project tree for benchmarks, the same bytes for the same seed.

    tree_gen.py ROOT [--files N] [--mb SIZE] [--seed S] [--per-directory K]

The tree holds about N save files and SIZE megabytes in directories of about K files, at two
levels (ROOT/partNN/moduleMM). It has every kind and version of file the converter meets:
forms of v1.1, v1.2 and v1.3 with objects, events, component data, long values and code
blocks; projects, targets, classes, resources and other save files; beta files in the beta text
form, some with an OLE compound file beside them (the sample's, named by an "OleSaveFile"
item); files that fail to load; unknown versions; old '#' backups; and two names that share one
backup name (form.wxf and form.Wxf). File sizes vary around the mean; one file in a thousand is
ten times as big.
"""
import argparse
import os
import random

SAMPLE_COMPOUND = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sample", "beta",
                               "Viewer.ole")

HEADERS = {"1.1": "Save Format v1.1", "1.2": "Save Format v1.2", "1.3": "Save Format v1.3"}
CLASSES = ["WPushButton", "WSingleLineEdit", "WCheckBox", "WListBox", "WComboBox", "WTextBox",
           "WGroupBox", "WRadioButton", "WMultiLineEdit", "WOleControl"]
EVENTS = ["Click", "DoubleClick", "Change", "GotFocus", "LostFocus", "MouseMove", "Paint",
          "Initialize", "Create", "Destroy", "KeyDown"]
OTHER_KINDS = [".wxp", ".wxt", ".wxc", ".wxr", ".wxu", ".nvt", ".nvc", ".nvp"]


def crlf(text):
    return text.replace("\n", "\r\n").encode("latin-1")


def form_text(rng, name, version, objects):
    out = [f'{HEADERS[version]}\n@begin Form "{name}"\n ClassName "{name}";\n'
           f' DesignName "{name}";\n DesignRect 0,0,640,480;\n']
    out.append(f' @begin Object "WDialog"\n  DesignName "{name}";\n'
               f'  @begin Event "Initialize"\n   FunctionName "{name}_Initialize";\n  @end;\n'
               f'  @begin ComponentData\n   Caption "{name} dialog";\n   OK 1;\n  @end;\n @end;\n')
    handlers = [f"{name}_Initialize"]
    for i in range(objects):
        cls = rng.choice(CLASSES)
        out.append(f' @begin Object "{cls}"\n  DesignName "ctl{i}";\n'
                   f'  DesignRect {rng.randrange(600)},{rng.randrange(400)},120,22;\n'
                   f'  TabIndex {i};\n')
        if rng.random() < 0.6:
            event = rng.choice(EVENTS)
            handler = f"{name}_ctl{i}_{event}"
            handlers.append(handler)
            out.append(f'  @begin Event "{event}"\n   FunctionName "{handler}";\n  @end;\n')
        out.append('  @begin ComponentData\n')
        out.append(f'   Caption "Caption of control {i}";\n   Disabled {rng.randrange(2)};\n')
        if rng.random() < 0.3:
            out.append(f'   DDXFieldName "field{i}";\n   DDXEnabled 1;\n')
        if rng.random() < 0.1:
            out.append(f'   Text "{"long value " * rng.randrange(5, 40)}";\n')
        out.append('  @end;\n @end;\n')
    for handler in handlers:
        out.append(f'@begin-code Code "{handler}"\n\nWBool {name}::{handler}( WObject * source, '
                   'WEventData * event )\n{\n')
        for line in range(rng.randrange(2, 10)):
            out.append(f'    total += Compute( source, {line} );\n')
        out.append('    return FALSE;\n}\n\n@end-code;\n')
    out.append('@end;\n')
    return "".join(out)


def beta_text(rng, name, objects, with_compound):
    out = [f'Norva Save Format v1.0T\nbegin Form "{name}"\n  DesignRect 0,0,320,240;\n'
           f'  begin Object "WDialog"\n    DesignName "{name}";\n'
           f'    GencodeFunction "{name}::SetupControls";\n  end;\n']
    if with_compound:
        out.append('  begin Object "WOleControl"\n    DesignName "Chart1";\n'
                   '    DesignRect 10,10,300,200;\n    begin ComponentData\n'
                   '      OleSaveFile "ole";\n    end;\n  end;\n')
    for i in range(objects):
        out.append(f'  begin Object "WPushButton"\n    DesignName "b{i}";\n'
                   f'    DesignRect 10,{i},80,20;\n    begin ComponentData\n'
                   f'      Caption "Button {i}";\n    end;\n  end;\n')
    out.append(f'Code "{name}::SetupControls"\nvoid {name}::SetupControls()\n{{\n}}\n'
               '#Norva_Strings\nend;\n')
    return "".join(out)


def small_text(rng, version, objects):
    out = [f'{HEADERS[version]}\n@begin Project "P"\n']
    for i in range(objects):
        out.append(f' @begin Target "t{i}"\n  Name "target{i}";\n  Path "src/module{i}.cpp";\n'
                   f'  Options "-O2 -DNAME={i}";\n @end;\n')
    out.append('@end;\n')
    return "".join(out)


def write(path, data):
    with open(path, "wb") as out:
        out.write(data)


def generate(root, files, megabytes, seed, per_directory):
    rng = random.Random(seed)
    compound = open(SAMPLE_COMPOUND, "rb").read()
    # A form object with its handler is about 420 bytes; scale the counts to the wanted size.
    mean_objects = max(1, int(megabytes * 1e6 / files / 420))
    directories = max(1, files // per_directory)
    written = 0
    made = 0
    for d in range(directories):
        directory = os.path.join(root, f"part{d // 20:02d}", f"module{d % 20:02d}")
        os.makedirs(directory, exist_ok=True)
        count = per_directory if d < directories - 1 else files - made
        for f in range(count):
            objects = max(1, int(rng.expovariate(1 / mean_objects)))
            if rng.random() < 0.001:
                objects *= 10
            roll = rng.random()
            name = f"Form{d}x{f}"
            if roll < 0.04:  # beta files, one in four with a compound file
                with_compound = rng.random() < 0.25
                path = os.path.join(directory, name + ".nvf")
                write(path, crlf(beta_text(rng, name, objects, with_compound)))
                if with_compound:
                    write(os.path.join(directory, name + ".ole"), compound)
            elif roll < 0.045:  # fails to load
                path = os.path.join(directory, name + ".wxf")
                write(path, crlf(form_text(rng, name, "1.2", objects)[:-8] + ' X "open;\n'))
            elif roll < 0.05:  # an unknown version
                path = os.path.join(directory, name + ".wxf")
                write(path, crlf("Save Format v0.9\n" + form_text(rng, name, "1.2", 1)))
            elif roll < 0.80:  # forms of every version
                version = rng.choice(["1.1", "1.2", "1.2", "1.3"])
                path = os.path.join(directory, name + ".wxf")
                write(path, crlf(form_text(rng, name, version, objects)))
                if rng.random() < 0.05:
                    write(os.path.join(directory, name + ".#xf"), b"an old backup\r\n")
                if rng.random() < 0.005:  # a twin that shares the backup name
                    write(os.path.join(directory, name + ".Wxf"),
                          crlf(form_text(rng, name, "1.1", 1)))
                    made += 1
            else:  # the other kinds of save file
                version = rng.choice(["1.1", "1.2", "1.3"])
                path = os.path.join(directory, f"Item{d}x{f}" + rng.choice(OTHER_KINDS))
                write(path, crlf(small_text(rng, version, max(1, objects * 2))))
            written += os.path.getsize(path)
            made += 1
    return made, written


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("--files", type=int, default=20000)
    parser.add_argument("--mb", type=float, default=200)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--per-directory", type=int, default=50)
    args = parser.parse_args()
    made, written = generate(args.root, args.files, args.mb, args.seed, args.per_directory)
    print(f"tree: {made} save files, {written / 1e6:.1f} MB in {args.root}")


if __name__ == "__main__":
    main()
