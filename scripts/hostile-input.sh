#!/usr/bin/env bash
# The big hostile inputs, too slow for the test suite: a line of 100 MB (in a save file's string
# and in a beta file), a million nested blocks (save file and beta file), a tree 10,000
# directories deep, a sparse save file of 1 TB beside a small one, a beta form naming a sparse
# 1.9 GB file as its compound file, and four such forms in four directories. Each runs
# the converter in a project of its own under a time limit and prints its status, the seconds
# and the most memory it took, and its first report lines. Exits non-zero when a run crashes,
# hangs (SECONDS_LIMIT, default 300) or ends with a status other than 0 or 127.
set -euo pipefail
cd "$(dirname "$0")/.."
binary="${1:-build/cvnvf}"
[ -x "$binary" ] || { echo "no converter at $binary (build first)"; exit 2; }
binary="$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")"
limit="${SECONDS_LIMIT:-300}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make_case() {
  local name="$1"
  mkdir -p "$work/$name"
  python3 - "$work/$name" "$name" <<'PY'
import os, sys
root, name = sys.argv[1], sys.argv[2]
def write(rel, text):
    with open(os.path.join(root, rel), "w", newline="\r\n") as f:
        f.write(text)
if name == "line-100mb":
    write("l.wxf", 'Save Format v1.2\n@begin Form "F"\n Caption "' + "c" * (100 << 20) + '";\n@end;\n')
elif name == "beta-line-100mb":
    write("l.nvf", 'Norva Save Format v1.0T\nbegin Form "F"\n Caption "' + "c" * (100 << 20) + '";\nend;\n')
elif name == "nested-million":
    write("n.wxf", "Save Format v1.2\n" + '@begin Object "X"\n' * 10**6 + "@end;\n" * 10**6)
elif name == "beta-nested-million":
    write("n.nvf", "Norva Save Format v1.0T\n" + 'begin Object "X"\n' * 10**6 + "end;\n" * 10**6)
elif name in ("compound-1900mb", "compound-1900mb-x4"):
    for d in ["."] if name == "compound-1900mb" else ["d1", "d2", "d3", "d4"]:
        os.makedirs(os.path.join(root, d), exist_ok=True)
        write(d + "/form.nvf", 'Norva Save Format v1.0T\nbegin Form "Form1"\n'
              ' begin Object "WOleControl"\n  begin ComponentData\n   OleSaveFile "ole";\n'
              '  end;\n end;\nend;\n')
        with open(os.path.join(root, d, "form.ole"), "wb") as f:
            f.truncate(1900 << 20)
elif name == "sparse-1tb":
    write("big.wxf", "Save Format v1.2\n")
    with open(os.path.join(root, "big.wxf"), "r+b") as f:
        f.truncate(1 << 40)
    write("ok.wxf", 'Save Format v1.2\n@begin Form "F"\n@end;\n')
elif name == "tree-10000-deep":
    # Directory by directory: the whole path is longer than the system takes at once.
    write("top.wxf", 'Save Format v1.2\n@begin Form "F"\n@end;\n')
    fd = os.open(root, os.O_RDONLY)
    for _ in range(10000):
        os.mkdir("d", dir_fd=fd)
        below = os.open("d", os.O_RDONLY, dir_fd=fd)
        os.close(fd)
        fd = below
    os.close(os.open("deep.wxf", os.O_WRONLY | os.O_CREAT, dir_fd=fd))
    os.close(fd)
PY
}

status=0
for name in line-100mb beta-line-100mb nested-million beta-nested-million tree-10000-deep \
  sparse-1tb compound-1900mb compound-1900mb-x4; do
  make_case "$name"
  set +e
  (cd "$work/$name" && /usr/bin/time -f "%e %M" -o "$work/$name.time" \
    timeout -s KILL "$limit" "$binary" 2>"$work/$name.err")
  code=$?
  set -e
  read -r seconds kb < <(tail -n 1 "$work/$name.time") || { seconds="?"; kb="?"; }
  echo "== $name: status $code, ${seconds} s, ${kb} KB at most"
  cut -c1-160 "$work/$name.err" | head -n 6
  case "$code" in
    0 | 127) ;;
    *) echo "$name: crashed, hung or failed (status $code)"; status=1 ;;
  esac
  rm -rf "$work/$name"
done
exit "$status"
