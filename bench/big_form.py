#!/usr/bin/env python3
"""Writes a large v1.2 form (OBJECTS Object blocks, one handler for every tenth) to PATH, then
converts it with the given cvnvf binary in its directory and prints the wall time and the
converter's peak resident memory."""
import os
import resource
import subprocess
import sys
import time


def write_form(path, objects):
    with open(path, "w", newline="") as out:
        w = out.write
        w('Save Format v1.2\r\n@begin Form "BigForm"\r\n DesignRect 0,0,640,480;\r\n')
        for i in range(objects):
            w(f' @begin Object "WPushButton"\r\n  DesignName "Button{i}";\r\n'
              f'  DesignRect 10,20,300,400;\r\n  TabIndex {i};\r\n  @begin ComponentData\r\n'
              f'   Caption "Press me {i}";\r\n   Disabled 0;\r\n  @end;\r\n'
              f'  @begin Event "Click"\r\n   FunctionName "BigForm_Button{i}_Click";\r\n'
              f'  @end;\r\n @end;\r\n')
        for i in range(objects // 10):
            w(f'@begin-code Code "BigForm::BigForm_Button{i}_Click"\r\n\r\n'
              f'WBool BigForm::BigForm_Button{i}_Click( WObject * source, WEventData * event )'
              '\r\n{\r\n')
            for _ in range(6):
                w(f'    total += compute( source, {i} );\r\n')
            w('    return FALSE;\r\n}\r\n\r\n@end-code;\r\n')
        w('@end;\r\n')


def main():
    binary, directory, objects = sys.argv[1], sys.argv[2], int(sys.argv[3])
    os.makedirs(directory, exist_ok=True)
    path = os.path.join(directory, "big.wxf")
    write_form(path, objects)
    size = os.path.getsize(path)
    start = time.monotonic()
    status = subprocess.run([os.path.abspath(binary)], cwd=directory,
                            stderr=subprocess.DEVNULL).returncode
    elapsed = time.monotonic() - start
    peak_kib = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    print(f"big form: {objects} objects, {size / 1e6:.1f} MB: status {status}, "
          f"{elapsed:.2f} s, peak memory {peak_kib / 1024:.0f} MiB")
    return status


if __name__ == "__main__":
    sys.exit(main())
