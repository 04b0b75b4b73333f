#!/usr/bin/env python3
"""Compares ElfParser's view of ELF files with pyelftools'.

Usage: peer_elf.py ELF_DUMP FILE...
Every header field, section, segment and symbol printed by ELF_DUMP must equal what
pyelftools reads. Files for a type, machine or version the reader does not accept must be
refused. The maker's algorithm images under
$ZELVO_DIST_DIR/zelvo_config/jlink_patch/Devices/ZelvoSemi are checked too when present,
with their entry functions.
"""
import glob
import os
import subprocess
import sys

try:
    import elftools  # noqa: F401
except ImportError:  # an interpreter beside the system one: use the system's package
    sys.path.append('/usr/lib/python3/dist-packages')
from elftools.elf import enums
from elftools.elf.elffile import ELFFile
from elftools.elf.sections import SymbolTableSection

ACCEPTED_TYPES = {0, 1, 2, 3}
ACCEPTED_MACHINES = {0, 1, 2, 3, 4, 5, 7, 8, 40, 243}
ACCEPTED_VERSIONS = {0, 1}
ENTRY_FUNCTIONS = ('Init', 'UnInit', 'EraseChip', 'EraseSector', 'ProgramPage')


def enum_dicts(prefix):
    return [v for k, v in vars(enums).items() if k.startswith(prefix) and isinstance(v, dict)]


def raw(value, prefix):
    """pyelftools names known values; map a name back to its number."""
    if isinstance(value, int):
        return value
    for d in enum_dicts(prefix):
        if value in d:
            return d[value]
    raise KeyError('%s: no value for %r' % (prefix, value))


def h(v):
    return hex(v)


def peer_text(path):
    with open(path, 'rb') as f:
        elf = ELFFile(f)
        e = elf.header
        e_type = raw(e['e_type'], 'ENUM_E_TYPE')
        e_machine = raw(e['e_machine'], 'ENUM_E_MACHINE')
        e_version = raw(e['e_version'], 'ENUM_E_VERSION')
        if (e_type not in ACCEPTED_TYPES or e_machine not in ACCEPTED_MACHINES
                or e_version not in ACCEPTED_VERSIONS):
            return 'refused\n', None
        out = ['class %d data %d' % (elf.elfclass, 1 if elf.little_endian else 2)]
        out.append('header type %s machine %s version %s entry %s phoff %s shoff %s flags %s '
                   'ehsize %s phentsize %s phnum %s shentsize %s shnum %s shstrndx %s' % tuple(
                       h(x) for x in (e_type, e_machine, e_version, e['e_entry'], e['e_phoff'],
                                      e['e_shoff'], e['e_flags'], e['e_ehsize'],
                                      e['e_phentsize'], e['e_phnum'], e['e_shentsize'],
                                      e['e_shnum'], e['e_shstrndx'])))
        for i, s in enumerate(elf.iter_sections()):
            out.append("section %d name '%s' type %s flags %s addr %s offset %s size %s link %s "
                       "info %s addralign %s entsize %s" % (
                           i, s.name, h(raw(s['sh_type'], 'ENUM_SH_TYPE')), h(s['sh_flags']),
                           h(s['sh_addr']), h(s['sh_offset']), h(s['sh_size']), h(s['sh_link']),
                           h(s['sh_info']), h(s['sh_addralign']), h(s['sh_entsize'])))
        for i, p in enumerate(elf.iter_segments()):
            out.append('segment %d type %s offset %s vaddr %s paddr %s filesz %s memsz %s '
                       'flags %s align %s' % (
                           i, h(raw(p['p_type'], 'ENUM_P_TYPE')), h(p['p_offset']),
                           h(p['p_vaddr']), h(p['p_paddr']), h(p['p_filesz']), h(p['p_memsz']),
                           h(p['p_flags']), h(p['p_align'])))
        symbols = []
        for s in elf.iter_sections():
            if not isinstance(s, SymbolTableSection) or s['sh_type'] != 'SHT_SYMTAB':
                continue
            for sym in s.iter_symbols():
                info = (raw(sym['st_info']['bind'], 'ENUM_ST_INFO_BIND') << 4) | raw(
                    sym['st_info']['type'], 'ENUM_ST_INFO_TYPE')
                other = (raw(sym['st_other']['local'], 'ENUM_ST_LOCAL') << 5) | raw(
                    sym['st_other']['visibility'], 'ENUM_ST_VISIBILITY')
                symbols.append((sym.name, sym['st_value'], info))
                out.append("symbol %d name '%s' value %s size %s info %s other %s shndx %s" % (
                    len(symbols) - 1, sym.name, h(sym['st_value']), h(sym['st_size']), h(info),
                    h(other), h(raw(sym['st_shndx'], 'ENUM_ST_SHNDX'))))
        loads = [p for p in elf.iter_segments()
                 if p['p_type'] == 'PT_LOAD' and p['p_flags'] & 1]
        return '\n'.join(out) + '\n', (e_machine, loads, symbols)


def check_algorithm(path, facts):
    """An algorithm image has an executable loadable segment and each entry function once."""
    machine, loads, symbols = facts
    problems = []
    if not loads:
        problems.append('no executable LOAD segment')
    for name in ENTRY_FUNCTIONS:
        found = [s for s in symbols if s[0] == name]
        if len(found) != 1:
            problems.append('%s defined %d times' % (name, len(found)))
            continue
        _, value, info = found[0]
        if info != (1 << 4 | 2):
            problems.append('%s is not a global function (info %#x)' % (name, info))
        if machine == 40 and value % 2 != 1:
            problems.append('%s lacks the Thumb bit (%#x)' % (name, value))
    return ['%s: %s' % (path, p) for p in problems]


def main():
    dump = sys.argv[1]
    # Our own test images named algo_* are algorithm images as well.
    files = [(f, os.path.basename(f).startswith('algo_')) for f in sys.argv[2:]]
    dist = os.environ.get('ZELVO_DIST_DIR', '')
    maker = os.path.join(dist, 'zelvo_config', 'jlink_patch', 'Devices', 'ZelvoSemi')
    images = sorted(glob.glob(os.path.join(maker, '*.FLM')) + glob.glob(os.path.join(maker, '*.elf')))
    if dist and not images:
        print('note: no algorithm images under %s yet; checked the test images only' % maker)
    files += [(f, True) for f in images]
    failures = []
    for path, is_algorithm in files:
        mine = subprocess.run([dump, path], stdout=subprocess.PIPE, timeout=60).stdout.decode()
        theirs, facts = peer_text(path)
        if mine != theirs:
            a, b = mine.splitlines(), theirs.splitlines()
            diff = [(x, y) for x, y in zip(a, b) if x != y][:5]
            failures.append('%s differs (%d vs %d lines): %r' % (path, len(a), len(b), diff))
            continue
        if is_algorithm:
            if facts is None:
                failures.append('%s: algorithm image refused' % path)
            else:
                failures += check_algorithm(path, facts)
        print('ok %s (%d lines)' % (path, len(theirs.splitlines())))
    for f in failures:
        print('FAIL ' + f)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
