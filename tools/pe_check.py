#!/usr/bin/env python3
"""Checks the built Windows executable against what it must tell Windows about itself.

Reads the PE file with its own small parser (standard library only) and verifies the image
header, the resources (icon set, version information, manifest), the debug record, the import
of TaskDialogIndirect, the absence of a signature and of data behind the last section.

The expected names and versions are derived from src/app_identity.hpp by the same rules the
build uses, so a wrong derivation in the build shows up here.

Usage: pe_check.py <program.exe> [--identity <app_identity.hpp>]
Prints one line per row, "ok <row>" or "FAIL <row>: <why>", and exits 1 when any row fails.
"""

import argparse
import re
import struct
import sys
import xml.etree.ElementTree as ET
import zlib
from pathlib import Path

LANG_EN_US = 1033
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
ICON_ORDER = [32, 16, 24, 48, 64, 256]
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
MANIFEST_LENGTH = 334
MANIFEST_NS = "urn:schemas-microsoft-com:asm.v1"
COMMON_CONTROLS = [
    ("type", "win32"),
    ("name", "Microsoft.Windows.Common-Controls"),
    ("version", "6.0.0.0"),
    ("processorArchitecture", "*"),
    ("publicKeyToken", "6595b64144ccf1df"),
    ("language", "*"),
]

IMAGE_FILE_EXECUTABLE_IMAGE = 0x0002
IMAGE_FILE_LARGE_ADDRESS_AWARE = 0x0020
DLL_HIGH_ENTROPY_VA = 0x0020
DLL_DYNAMIC_BASE = 0x0040
DLL_NX_COMPAT = 0x0100
DLL_TERMINAL_SERVER_AWARE = 0x8000


class Malformed(Exception):
    pass


class Identity:
    def __init__(self, header_text):
        def value(key):
            m = re.search(key + r' = "([^"]*)";', header_text)
            if not m:
                raise SystemExit(f"pe_check: identity header has no '{key}'")
            return m.group(1)

        self.product_name = value("product_name")
        self.version = value("version")
        identifier = value("identifier")
        package_name = value("package_name")
        parts = identifier.split(".")
        if len(parts) < 3:
            raise SystemExit(f"pe_check: identifier '{identifier}' has no middle component")
        self.company_name = parts[1]
        self.pdb_name = package_name.replace("-", "_") + ".pdb"
        m = re.match(r"(\d+)\.(\d+)\.(\d+)", self.version)
        if not m:
            raise SystemExit(f"pe_check: version '{self.version}' is not major.minor.patch")
        major, minor, patch = (int(g) for g in m.groups())
        self.version_ms = (major << 16) | minor
        self.version_ls = patch << 16


class PeFile:
    """The parts of a PE32+ image that the checks read."""

    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise Malformed("no MZ header")
        pe = self.u32(0x3C)
        if data[pe : pe + 4] != b"PE\0\0":
            raise Malformed("no PE signature")
        coff = pe + 4
        (self.machine, self.section_count, _, self.symbol_table, self.symbol_count,
         opt_size, self.characteristics) = struct.unpack_from("<HHIIIHH", data, coff)
        opt = coff + 20
        self.magic = self.u16(opt)
        if self.magic != 0x20B:
            raise Malformed(f"optional header magic {self.magic:#x}, not PE32+")
        self.os_version = (self.u16(opt + 40), self.u16(opt + 42))
        self.subsystem_version = (self.u16(opt + 48), self.u16(opt + 50))
        self.subsystem = self.u16(opt + 68)
        self.dll_characteristics = self.u16(opt + 70)
        (self.stack_reserve, self.stack_commit, self.heap_reserve,
         self.heap_commit) = struct.unpack_from("<QQQQ", data, opt + 72)
        dir_count = self.u32(opt + 108)
        self.directories = [struct.unpack_from("<II", data, opt + 112 + 8 * i)
                            for i in range(min(dir_count, 16))]
        self.sections = []
        table = opt + opt_size
        for i in range(self.section_count):
            s = table + 40 * i
            name = data[s : s + 8].rstrip(b"\0")
            vsize, rva, raw_size, raw_ptr = struct.unpack_from("<IIII", data, s + 8)
            self.sections.append((name, rva, max(vsize, raw_size), raw_ptr, raw_size))

    def u16(self, off):
        return struct.unpack_from("<H", self.data, off)[0]

    def u32(self, off):
        return struct.unpack_from("<I", self.data, off)[0]

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def offset(self, rva):
        for _, start, size, raw_ptr, raw_size in self.sections:
            if start <= rva < start + size and rva - start < raw_size:
                return raw_ptr + (rva - start)
        raise Malformed(f"RVA {rva:#x} lies in no section's file data")

    def bytes_at(self, rva, size):
        off = self.offset(rva)
        if off + size > len(self.data):
            raise Malformed(f"{size} bytes at RVA {rva:#x} run past the end of the file")
        return self.data[off : off + size]

    def cstring(self, rva):
        off = self.offset(rva)
        end = self.data.index(b"\0", off)
        return self.data[off:end].decode("latin-1")

    def end_of_sections(self):
        return max((p + n for _, _, _, p, n in self.sections if n), default=0)

    def resources(self):
        """{(type, id, language): bytes} of the resource directory; names are not ids."""
        rva, size = self.directory(2)
        if not rva:
            return {}
        base = self.offset(rva)

        def entries(dir_off):
            named, ids = struct.unpack_from("<HH", self.data, base + dir_off + 12)
            for i in range(named + ids):
                name, target = struct.unpack_from("<II", self.data, base + dir_off + 16 + 8 * i)
                key = ("name", name & 0x7FFFFFFF) if name & 0x80000000 else name
                yield key, target

        found = {}
        for rtype, t in entries(0):
            for rid, n in entries(t & 0x7FFFFFFF):
                for lang, leaf in entries(n & 0x7FFFFFFF):
                    if leaf & 0x80000000:
                        raise Malformed("resource tree deeper than type/id/language")
                    data_rva, data_size = struct.unpack_from("<II", self.data, base + leaf)
                    found[(rtype, rid, lang)] = self.bytes_at(data_rva, data_size)
        return found


class Report:
    def __init__(self):
        self.failures = 0

    def row(self, name, problems):
        problems = [p for p in problems if p]
        if problems:
            self.failures += 1
            print(f"FAIL {name}: " + "; ".join(problems))
        else:
            print(f"ok {name}")

    def run(self, name, check):
        """Runs a check that returns a list of problems; a malformed file fails the row."""
        try:
            problems = check()
        except (Malformed, struct.error, IndexError, ValueError, UnicodeDecodeError,
                ET.ParseError) as e:
            problems = [f"cannot read: {e}"]
        self.row(name, problems)


def expect(what, got, want, fmt="{}"):
    if got != want:
        return f"{what} is {fmt.format(got)}, expected {fmt.format(want)}"
    return None


def check_header(pe):
    dll_wanted = (DLL_HIGH_ENTROPY_VA | DLL_DYNAMIC_BASE | DLL_NX_COMPAT
                  | DLL_TERMINAL_SERVER_AWARE)
    missing_dll = dll_wanted & ~pe.dll_characteristics
    file_wanted = IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_LARGE_ADDRESS_AWARE
    missing_file = file_wanted & ~pe.characteristics
    return {
        "machine x86-64": [expect("machine", pe.machine, 0x8664, "{:#x}")],
        "characteristics (executable image, large-address aware)": [
            missing_file and f"characteristics {pe.characteristics:#06x} lack {missing_file:#06x}"],
        "subsystem Windows GUI": [expect("subsystem", pe.subsystem, 2)],
        "subsystem version 6.0": [expect("subsystem version", pe.subsystem_version, (6, 0))],
        "operating-system version 6.0": [expect("OS version", pe.os_version, (6, 0))],
        "DLL characteristics (high-entropy ASLR, dynamic base, NX, terminal-server aware)": [
            missing_dll and
            f"DllCharacteristics {pe.dll_characteristics:#06x} lack {missing_dll:#06x}"],
        "stack 1 MiB reserved, 4 KiB committed": [
            expect("stack reserve", pe.stack_reserve, 0x100000, "{:#x}"),
            expect("stack commit", pe.stack_commit, 0x1000, "{:#x}")],
        "heap 1 MiB reserved": [expect("heap reserve", pe.heap_reserve, 0x100000, "{:#x}")],
    }


def check_signature_and_overlay(pe):
    cert_rva, cert_size = pe.directory(4)
    end = pe.end_of_sections()
    return {
        "no certificate": [(cert_rva or cert_size) and
                           f"certificate directory at {cert_rva:#x}, {cert_size} bytes"],
        "no data behind the last section": [
            len(pe.data) != end and
            f"file is {len(pe.data)} bytes, its sections end at {end}",
            pe.symbol_table and f"COFF symbol table at {pe.symbol_table:#x}"],
    }


def check_debug_record(pe, identity):
    rva, size = pe.directory(6)
    if not rva:
        return ["no debug directory"]
    records = []
    for i in range(size // 28):
        entry = pe.bytes_at(rva + 28 * i, 28)
        (_, _, _, _, dtype, dsize, _, raw_ptr) = struct.unpack("<IIHHIIII", entry)
        if dtype == 2:  # IMAGE_DEBUG_TYPE_CODEVIEW
            records.append(pe.data[raw_ptr : raw_ptr + dsize])
    if len(records) != 1:
        return [f"{len(records)} CodeView records, expected 1"]
    record = records[0]
    if record[:4] != b"RSDS":
        return [f"CodeView record is {record[:4]!r}, not RSDS"]
    name = record[24:].split(b"\0", 1)[0].decode("utf-8", "replace")
    return [expect("program database", name, identity.pdb_name, "'{}'")]


def check_import(pe):
    rva, _ = pe.directory(1)
    if not rva:
        return ["no import directory"]
    i = 0
    while True:
        desc = pe.bytes_at(rva + 20 * i, 20)
        ilt, _, _, name_rva, iat = struct.unpack("<IIIII", desc)
        if not name_rva:
            break
        if pe.cstring(name_rva).lower() == "comctl32.dll":
            thunk = ilt or iat
            while True:
                entry = struct.unpack("<Q", pe.bytes_at(thunk, 8))[0]
                if not entry:
                    break
                if not entry >> 63 and pe.cstring((entry & 0x7FFFFFFF) + 2) == \
                        "TaskDialogIndirect":
                    return []
                thunk += 8
            return ["comctl32.dll is imported without TaskDialogIndirect"]
        i += 1
    return ["comctl32.dll is not imported"]


def png_problems(png, size):
    """Header rows of one icon image, then its pixels' alpha (every pixel 253-255)."""
    if png[:8] != PNG_SIGNATURE:
        return ["no PNG signature"]
    if png[12:16] != b"IHDR":
        return ["first chunk is not IHDR"]
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", png[16:29])
    problems = [
        expect("width x height", (width, height), (size, size)),
        expect("bit depth", depth, 8),
        expect("colour type", colour, 6),
        expect("interlace", interlace, 0),
    ]
    if any(problems):
        return problems
    low = min_alpha(png, width, height)
    return [low < 253 and f"a pixel has alpha {low}, expected 253 to 255"]


def min_alpha(png, width, height):
    idat, pos = b"", 8
    while pos + 8 <= len(png):
        length, ctype = struct.unpack(">I4s", png[pos : pos + 8])
        if ctype == b"IDAT":
            idat += png[pos + 8 : pos + 8 + length]
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride, bpp = width * 4, 4
    prev, low = bytearray(stride), 255
    for y in range(height):
        row_start = y * (stride + 1)
        ftype, row = raw[row_start], bytearray(raw[row_start + 1 : row_start + 1 + stride])
        for x in range(stride):
            a = row[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if ftype == 1:
                row[x] = (row[x] + a) & 0xFF
            elif ftype == 2:
                row[x] = (row[x] + b) & 0xFF
            elif ftype == 3:
                row[x] = (row[x] + (a + b) // 2) & 0xFF
            elif ftype == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                row[x] = (row[x] + pred) & 0xFF
            elif ftype != 0:
                raise ValueError(f"PNG filter type {ftype}")
        low = min(low, min(row[3::4]))
        prev = row
    return low


def check_icons(resources, report):
    group = resources.get((RT_GROUP_ICON, 32512, LANG_EN_US))
    if group is None:
        report.row("icon group 32512", ["missing"])
        return
    reserved, gtype, count = struct.unpack_from("<HHH", group, 0)
    problems = [expect("reserved", reserved, 0), expect("type", gtype, 1),
                expect("count", count, len(ICON_ORDER)),
                expect("size", len(group), 6 + 14 * count)]
    report.row("icon group 32512 header", problems)
    for position in range(min(count, len(ICON_ORDER))):
        size, icon_id = ICON_ORDER[position], position + 1
        (w, h, colours, res, planes, bits, nbytes, nid) = struct.unpack_from(
            "<BBBBHHIH", group, 6 + 14 * position)
        icon = resources.get((RT_ICON, nid, LANG_EN_US))
        entry_size = size if size < 256 else 0
        report.row(f"icon group entry {position + 1} ({size} px)", [
            expect("icon id", nid, icon_id),
            expect("width/height", (w, h), (entry_size, entry_size)),
            expect("colour count", colours, 0), expect("reserved", res, 0),
            expect("planes", planes, 1), expect("bit count", bits, 32),
            icon is None and f"icon {nid} does not exist",
            icon is not None and expect("bytes", nbytes, len(icon)),
        ])
        if icon is not None:
            report.run(f"icon {nid} PNG ({size} px)", lambda: png_problems(icon, size))


def version_nodes(block):
    """Parses one version-information node: (key, value bytes, value length, type, children)."""
    length, value_length, vtype = struct.unpack_from("<HHH", block, 0)
    if length > len(block) or length < 6:
        raise Malformed(f"node length {length} outside its parent")
    end = 6
    while block[end : end + 2] != b"\0\0":
        end += 2
    key = block[6:end].decode("utf-16-le")
    pos = (end + 2 + 3) & ~3
    value_bytes = value_length * 2 if vtype == 1 else value_length
    value = block[pos : pos + value_bytes]
    pos = (pos + value_bytes + 3) & ~3
    children = []
    while pos < length:
        child_length = struct.unpack_from("<H", block, pos)[0]
        if child_length == 0:
            raise Malformed("empty child node")
        children.append(version_nodes(block[pos : pos + child_length]))
        pos = (pos + child_length + 3) & ~3
    return key, value, vtype, children


def check_version(resources, identity, report):
    block = resources.get((RT_VERSION, 1, LANG_EN_US))
    if block is None:
        report.row("version information 1", ["missing"])
        return
    key, fixed, _, children = version_nodes(block)

    def fixed_problems():
        if len(fixed) != 52:
            return [f"fixed part is {len(fixed)} bytes, expected 52"]
        f = struct.unpack("<13I", fixed)
        hexa = "{:#x}"
        return [
            expect("key", key, "VS_VERSION_INFO"),
            expect("signature", f[0], 0xFEEF04BD, hexa),
            expect("structure version", f[1], 0x00010000, hexa),
            expect("file version", (f[2], f[3]), (identity.version_ms, identity.version_ls)),
            expect("product version", (f[4], f[5]), (identity.version_ms, identity.version_ls)),
            expect("file flags mask", f[6], 0x3F, hexa), expect("file flags", f[7], 0),
            expect("operating system", f[8], 0x00040004, hexa), expect("file type", f[9], 1),
            expect("file subtype", f[10], 0), expect("file date", (f[11], f[12]), (0, 0)),
        ]

    report.run("version fixed part", fixed_problems)

    def strings_problems():
        keys = [c[0] for c in children]
        if keys != ["StringFileInfo", "VarFileInfo"]:
            return [f"blocks are {keys}, expected StringFileInfo then VarFileInfo"]
        tables = children[0][3]
        if [t[0] for t in tables] != ["000004b0"]:
            return [f"string tables are {[t[0] for t in tables]}, expected ['000004b0']"]
        got = [(s[0], s[1].decode("utf-16-le").split("\0", 1)[0]) for s in tables[0][3]]
        want = [("CompanyName", identity.company_name),
                ("FileDescription", identity.product_name),
                ("FileVersion", identity.version), ("ProductName", identity.product_name),
                ("ProductVersion", identity.version)]
        return [expect("strings", got, want)]

    report.run("version strings", strings_problems)

    def translation_problems():
        var = children[1][3] if len(children) > 1 else []
        if [v[0] for v in var] != ["Translation"]:
            return [f"variables are {[v[0] for v in var]}, expected ['Translation']"]
        pairs = struct.unpack(f"<{len(var[0][1]) // 2}H", var[0][1])
        return [expect("Translation", pairs, (0x0000, 0x04B0),
                       "{}")]

    report.run("version Translation", translation_problems)


def check_manifest(resources):
    text = resources.get((RT_MANIFEST, 1, LANG_EN_US))
    if text is None:
        return ["missing"]
    problems = [expect("length", len(text), MANIFEST_LENGTH),
                (b"\n" in text or b"\r" in text) and "not on one line"]
    root = ET.fromstring(text)
    ns = "{" + MANIFEST_NS + "}"
    problems += [expect("root", root.tag, ns + "assembly"),
                 expect("manifestVersion", root.get("manifestVersion"), "1.0")]
    tags = [e.tag.replace(ns, "") for e in root.iter()]
    problems.append(expect("elements", tags,
                           ["assembly", "dependency", "dependentAssembly", "assemblyIdentity"]))
    identity = root.find(f"{ns}dependency/{ns}dependentAssembly/{ns}assemblyIdentity")
    if identity is not None:
        problems.append(expect("dependency", list(identity.attrib.items()), COMMON_CONTROLS))
    return problems


def check(path, identity):
    report = Report()
    try:
        pe = PeFile(path.read_bytes())
    except (Malformed, struct.error, IndexError) as e:
        report.row("PE headers", [str(e)])
        return report
    for name, problems in check_header(pe).items():
        report.row(name, problems)
    for name, problems in check_signature_and_overlay(pe).items():
        report.row(name, problems)
    report.run("CodeView debug record", lambda: check_debug_record(pe, identity))
    report.run("import comctl32.dll!TaskDialogIndirect", lambda: check_import(pe))
    try:
        resources = pe.resources()
    except (Malformed, struct.error, IndexError) as e:
        report.row("resource directory", [f"cannot read: {e}"])
        return report
    wanted = {(RT_ICON, i, LANG_EN_US) for i in range(1, 7)} | {
        (RT_GROUP_ICON, 32512, LANG_EN_US), (RT_VERSION, 1, LANG_EN_US),
        (RT_MANIFEST, 1, LANG_EN_US)}
    report.row("resource types, ids and languages", [
        (set(resources) - wanted) and f"unexpected {sorted(set(resources) - wanted, key=str)}",
        (wanted - set(resources)) and f"missing {sorted(wanted - set(resources))}"])
    try:
        check_icons(resources, report)
    except (Malformed, struct.error, IndexError) as e:
        report.row("icon group 32512", [f"cannot read: {e}"])
    try:
        check_version(resources, identity, report)
    except (Malformed, struct.error, IndexError, UnicodeDecodeError) as e:
        report.row("version information 1", [f"cannot read: {e}"])
    report.run("manifest 1", lambda: check_manifest(resources))
    return report


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("exe", type=Path)
    parser.add_argument("--identity", type=Path,
                        default=Path(__file__).resolve().parent.parent / "src" / "app_identity.hpp")
    args = parser.parse_args()
    identity = Identity(args.identity.read_text(encoding="utf-8"))
    report = check(args.exe, identity)
    if report.failures:
        print(f"pe_check: {args.exe}: {report.failures} row(s) failed")
        return 1
    print(f"pe_check: {args.exe}: every row holds")
    return 0


if __name__ == "__main__":
    sys.exit(main())
