#!/usr/bin/env python3
"""Reads the Zelvo32M0A algorithm images with pyelftools and checks their layout and
FlashDevice records field by field."""
import struct
import sys
import unittest

try:
    import elftools  # noqa: F401
except ImportError:  # an interpreter beside the system one: use the system's package
    sys.path.append("/usr/lib/python3/dist-packages")
from elftools.elf.elffile import ELFFile
from elftools.elf.constants import P_FLAGS

IMAGES = sys.argv[1] if len(sys.argv) > 1 else "."

EXPECTED = {
    "Zelvo32M0A_16.FLM": dict(name=b"Zelvo32M0A 16kB Flash ", adr=0x08000000, size=0x4000,
                              page=0x80, to=6000, sector=0x80,
                              funcs={"Init", "UnInit", "EraseChip", "EraseSector", "ProgramPage",
                                     "CalcCRC32"}),
    "Zelvo32M0A_OPT.FLM": dict(name=b"Zelvo32M0A Flash Options", adr=0x1FFFF800, size=0x18,
                               page=2, to=6000, sector=0x18,
                               funcs={"Init", "UnInit", "EraseChip", "EraseSector", "ProgramPage",
                                      "BlankCheck", "Verify", "CalcCRC32"}),
    "Zelvo32M0A_EEPROM.FLM": dict(name=b"Zelvo32M0A 432B FLASH DATA EEPROM", adr=0x0C000000,
                                  size=0x1B0, page=1, to=10000, sector=0x1B0,
                                  funcs={"Init", "UnInit", "EraseChip", "EraseSector",
                                         "ProgramPage", "BlankCheck", "CalcCRC32"}),
}


class FlashDeviceRecords(unittest.TestCase):
    def check_image(self, fname, exp):
        with open(f"{IMAGES}/{fname}", "rb") as f:
            elf = ELFFile(f)
            self.assertEqual(elf["e_machine"], "EM_ARM")
            names = [s.name for s in elf.iter_sections()]
            i = names.index("PrgCode")
            self.assertEqual(names[i:i + 3], ["PrgCode", "PrgData", "DevDscr"])
            code, data, dscr = (elf.get_section_by_name(n) for n in ("PrgCode", "PrgData", "DevDscr"))
            self.assertEqual(code["sh_addr"], 0)
            self.assertEqual(data["sh_addr"], code["sh_addr"] + code["sh_size"])
            self.assertEqual(data.data(), b"\0\0\0\0")
            self.assertEqual(dscr["sh_addr"], data["sh_addr"] + 4)

            loads = [s for s in elf.iter_segments() if s["p_type"] == "PT_LOAD"]
            self.assertEqual(len(loads), 2)
            rwx = P_FLAGS.PF_R | P_FLAGS.PF_W | P_FLAGS.PF_X
            self.assertEqual(loads[0]["p_flags"] & 7, rwx)
            self.assertEqual(loads[1]["p_flags"] & 7, P_FLAGS.PF_R)
            self.assertTrue(loads[0].section_in_segment(code) and loads[0].section_in_segment(data))
            self.assertTrue(loads[1].section_in_segment(dscr))

            symtab = elf.get_section_by_name(".symtab")
            funcs = {s.name: s for s in symtab.iter_symbols()
                     if s["st_info"]["type"] == "STT_FUNC" and s["st_info"]["bind"] == "STB_GLOBAL"}
            self.assertEqual(set(funcs), exp["funcs"])
            for s in funcs.values():
                self.assertEqual(s["st_value"] & 1, 1, s.name)
                self.assertLess(s["st_value"], code["sh_size"])
            self.assertEqual(funcs["Init"]["st_value"], 1)
            dev = symtab.get_symbol_by_name("FlashDevice")[0]
            self.assertEqual(dev["st_info"]["type"], "STT_OBJECT")
            self.assertEqual(dev["st_info"]["bind"], "STB_GLOBAL")
            self.assertEqual(dev["st_value"], dscr["sh_addr"])
            self.assertEqual(dev["st_size"], 4256)

            rec = dscr.data()
            self.assertEqual(len(rec), 4256)
            vers, = struct.unpack_from("<H", rec, 0)
            self.assertEqual(vers, 0x0101)
            devname = rec[2:130]
            self.assertEqual(devname, exp["name"] + b"\0" * (128 - len(exp["name"])))
            devtype, = struct.unpack_from("<H", rec, 130)
            self.assertEqual(devtype, 1)
            adr, size, page, res = struct.unpack_from("<IIII", rec, 132)
            self.assertEqual((adr, size, page, res), (exp["adr"], exp["size"], exp["page"], 0))
            self.assertEqual(rec[148], 0xFF)
            self.assertEqual(rec[149:152], b"\0\0\0")
            to_prog, to_erase = struct.unpack_from("<II", rec, 152)
            self.assertEqual((to_prog, to_erase), (exp["to"], exp["to"]))
            sectors = [struct.unpack_from("<II", rec, 160 + 8 * i) for i in range(512)]
            self.assertEqual(sectors[0], (exp["sector"], 0))
            self.assertEqual(sectors[1], (0xFFFFFFFF, 0xFFFFFFFF))
            self.assertTrue(all(s == (0, 0) for s in sectors[2:]))

    def test_images(self):
        for fname, exp in EXPECTED.items():
            with self.subTest(image=fname):
                self.check_image(fname, exp)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
