#!/usr/bin/env python3
"""Intel HEX cross-checks against tools we did not write.

Files written by our converter must read back to the same bytes with srec_cat and
python3-intelhex; files written by srec_cat, objcopy and python3-intelhex (64 KiB
crossings, holes, several ranges, segment addressing) must read to the same bytes with
ours; files that the peers refuse as damaged must be refused by ours too.

usage: peer_hex.py HEXCONV HEXCONV_QT SREC_CAT OBJCOPY

Both converters (the reader/writer core alone, and the library front end) are checked.
"""
import os
import random
import subprocess
import sys
import tempfile

try:
    import intelhex
except ImportError:  # a Python outside Debian's; the package lives in the system path
    sys.path.append("/usr/lib/python3/dist-packages")
    import intelhex

CONVERTERS = sys.argv[1:3]
SREC_CAT, OBJCOPY = sys.argv[3:5]
HEXCONV = None
TIMEOUT = 60
failures = []


def run(args, check=True):
    r = subprocess.run(args, capture_output=True, timeout=TIMEOUT)
    if check and r.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (args, r.returncode, r.stderr.decode(errors="replace")))
    return r


def expect(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)
    else:
        print("ok:", what)


def ours_read(path):
    """(start address, bytes) read by our converter, or None when it refuses the file."""
    out = path + ".ours.bin"
    r = run([HEXCONV, "ihex2bin", path, out], check=False)
    if r.returncode != 0:
        return None
    with open(out, "rb") as f:
        return int(r.stdout.decode().strip(), 16), f.read()


def image_of(ranges):
    """(start, bytes) of address->data ranges, holes 0xFF."""
    lo = min(a for a, d in ranges)
    hi = max(a + len(d) for a, d in ranges)
    buf = bytearray(b"\xff" * (hi - lo))
    for a, d in ranges:
        buf[a - lo:a - lo + len(d)] = d
    return lo, bytes(buf)


def check_converter():
    rnd = random.Random(20261224)
    tmp = tempfile.mkdtemp(prefix="peer_hex_")

    # 1. Our writer, read back by srec_cat and intelhex.
    cases = [
        (0x08000000, 16),
        (0x0800FFF8, 32),
        (0x0800F123, 200000),  # several 64 KiB crossings, unaligned start
        (0x00000000, 65536),   # exactly one block
        (0x2000FFFF, 2),       # the second byte starts a new block
        (0xFFFFFFF0, 16),      # ends exactly at the top of the address space
    ]
    for n, (addr, size) in enumerate(cases):
        data = bytes(rnd.getrandbits(8) for _ in range(size))
        b = os.path.join(tmp, "w%d.bin" % n)
        h = os.path.join(tmp, "w%d.hex" % n)
        with open(b, "wb") as f:
            f.write(data)
        run([HEXCONV, "bin2ihex", b, h, hex(addr), "crlf" if n % 2 else "lf"])
        ih = intelhex.IntelHex(h)
        expect(ih.minaddr() == addr and ih.tobinstr(start=addr, end=addr + size - 1) == data
               and len(ih) == size, "intelhex reads our file %#x+%d" % (addr, size))
        sb = os.path.join(tmp, "w%d.srec.bin" % n)
        r = run([SREC_CAT, h, "-Intel", "-offset", "-%#x" % addr, "-o", sb, "-Binary"])
        with open(sb, "rb") as f:
            expect(f.read() == data and not r.stderr.strip(),
                   "srec_cat reads our file %#x+%d without a warning" % (addr, size))
        expect(ours_read(h) == (addr, data), "we read our own file %#x+%d" % (addr, size))

    # 2. Files written by the peers, read by ours.
    # srec_cat: several ranges with holes, 64 KiB crossings, linear and segment addressing.
    for n, (length_opt, base, block) in enumerate([("4", 0x08000000, 16), ("4", 0x0801FFF0, 32),
                                                    ("3", 0x0000FF00, 16), ("4", 0x00000005, 255)]):
        ranges = [(base, bytes(rnd.getrandbits(8) for _ in range(70000))),
                  (base + 0x20000, bytes(rnd.getrandbits(8) for _ in range(100))),
                  (base + 0x30001, bytes(rnd.getrandbits(8) for _ in range(4097)))]
        args = [SREC_CAT]
        for i, (a, d) in enumerate(ranges):
            p = os.path.join(tmp, "s%d_%d.bin" % (n, i))
            with open(p, "wb") as f:
                f.write(d)
            args += [p, "-Binary", "-offset", "%#x" % a]
        h = os.path.join(tmp, "s%d.hex" % n)
        run(args + ["-o", h, "-Intel", "-address-length=" + length_opt,
                    "-Output_Block_Size=%d" % block])
        expect(ours_read(h) == image_of(ranges),
               "we read srec_cat's file (address length %s, block %d)" % (length_opt, block))

    # objcopy from a raw binary at an unaligned address across several blocks.
    for n, (addr, size) in enumerate([(0x08000000, 300000), (0x0800FFFD, 7), (0x1FFFF800, 16)]):
        data = bytes(rnd.getrandbits(8) for _ in range(size))
        b = os.path.join(tmp, "o%d.bin" % n)
        h = os.path.join(tmp, "o%d.hex" % n)
        with open(b, "wb") as f:
            f.write(data)
        run([OBJCOPY, "-I", "binary", "-O", "ihex", "--change-addresses", "%#x" % addr, b, h])
        expect(ours_read(h) == (addr, data), "we read objcopy's file %#x+%d" % (addr, size))

    # intelhex writer with several ranges and its own record size.
    ih = intelhex.IntelHex()
    ranges = [(0x0800FFF0, bytes(rnd.getrandbits(8) for _ in range(40))),
              (0x08012345, bytes(rnd.getrandbits(8) for _ in range(3)))]
    for a, d in ranges:
        ih.puts(a, d)
    h = os.path.join(tmp, "ih.hex")
    ih.write_hex_file(h, byte_count=32)
    expect(ours_read(h) == image_of(ranges), "we read intelhex's file with two ranges")

    # 3. Damaged files: the peers refuse them and so must we.
    good = [":020000040800F2", ":0400000001020304F2", ":0400040005060708DE", ":00000001FF"]
    damaged = {
        "bad checksum": [good[0], ":0400000001020304F3", good[3]],
        "short record": [good[0], ":0400000001020304", good[3]],
        "odd digit count": [good[0], ":0400000001020304F2A", good[3]],
        "byte count too large": [good[0], ":0500000001020304F1", good[3]],
        "not hex": [good[0], ":04000000010203G4F2", good[3]],
        "overlapping data": [good[0], good[1], ":020002000909EA", good[3]],
        "same data twice": [good[0], good[1], good[1], good[3]],
    }
    for name, lines in damaged.items():
        h = os.path.join(tmp, "bad_%s.hex" % name.replace(" ", "_"))
        with open(h, "w") as f:
            f.write("\n".join(lines) + "\n")
        try:
            intelhex.IntelHex(h)
            peer_refuses = False
        except intelhex.IntelHexError:
            peer_refuses = True
        expect(peer_refuses, "intelhex refuses: " + name)
        expect(ours_read(h) is None, "we refuse: " + name)
    h = os.path.join(tmp, "good.hex")
    with open(h, "w") as f:
        f.write("\n".join(good) + "\n")
    expect(ours_read(h) == (0x08000000, bytes(range(1, 9))), "the undamaged file reads")



def main():
    global HEXCONV
    for tool in CONVERTERS:
        HEXCONV = tool
        print("== " + os.path.basename(tool))
        check_converter()
    if failures:
        print("%d failure(s)" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
