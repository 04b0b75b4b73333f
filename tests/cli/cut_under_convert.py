#!/usr/bin/env python3
"""`zelvo-cli convert` in its own process on an input file that another program cuts short
after the load, while the writer reads it from its mapping: the command fails naming the
file, exits non-zero and keeps the old output, with no temporary file left beside it.

The cut is made at a fixed point without any hook in the program: the debugger stops it when
the save starts (after the load), cuts the file and lets it go on (the SIGBUS of the lost
pages is passed to the program, as it would arrive without the debugger).

Usage: cut_under_convert.py ZELVO_CLI"""
import os
import random
import subprocess
import sys
import tempfile


def convert_cut(cli, work, in_name, out_name, data):
    src = os.path.join(work, in_name)
    out = os.path.join(work, out_name)
    with open(src, "wb") as f:
        f.write(data)
    with open(out, "wb") as f:
        f.write(b"old output")
    cut = "python import os; os.truncate(%r, 4096)" % src
    run = subprocess.run(
        ["gdb", "-batch", "-nx",
         "-ex", "handle SIGBUS nostop noprint pass",
         "-ex", "set breakpoint pending on",
         "-ex", "break zcore::FirmwareFile::save",
         "-ex", "run", "-ex", cut, "-ex", "delete", "-ex", "continue",
         "--args", cli, "convert", src, out, "--addr", "0x08000000"],
        stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300, cwd=work,
        # The leak checker cannot run under a debugger.
        env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0", HOME=work,
                 XDG_CONFIG_HOME=os.path.join(work, "config")))
    text = run.stdout + run.stderr
    problems = []
    if "Breakpoint 1" not in text:
        problems.append("the save was never reached")
    if "%s changed while it was read." % src not in text:
        problems.append("no error naming the input")
    if "exited with code 01" not in text:
        problems.append("the exit code is not 1")
    with open(out, "rb") as f:
        if f.read() != b"old output":
            problems.append("the old output was replaced")
    left = sorted(set(os.listdir(work)) - {in_name, out_name, "config"})
    if left:
        problems.append("files left behind: %s" % left)
    if problems:
        print("%s -> %s: %s\n%s" % (in_name, out_name, "; ".join(problems), text))
    return not problems


def debugger_can_trace():
    """False where the system lets no program be traced (ptrace refused in a container)."""
    run = subprocess.run(["gdb", "-batch", "-nx", "-ex", "run", "--args", "/bin/true"],
                         stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
    return "exited normally" in run.stdout + run.stderr


def main():
    cli = sys.argv[1]
    if not debugger_can_trace():
        print("skipped: this system lets the debugger trace no program (ptrace)")
        return 0
    data = random.Random(7).randbytes(1 << 20)
    ok = True
    for out_name in ("out.hex", "out.bin", "out.s37"):
        with tempfile.TemporaryDirectory() as work:
            ok = convert_cut(cli, work, "in.bin", out_name, data) and ok
    print("ok" if ok else "FAILED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
