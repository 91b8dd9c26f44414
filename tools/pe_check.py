#!/usr/bin/env python3
"""Checks the built Windows executable against what it must tell Windows about itself.

Reads the PE file with Debian's pefile (python3-pefile) and the icon images with pypng
(python3-png), and verifies the image header, the resources (icon set, version information,
manifest), the debug record, the import of TaskDialogIndirect, imports from KnownDLLs only, the
absence of a signature and of
data behind the last section, and the file's size (at most 768 KiB; the row shows the size).

A build that names a certificate signs the program; with --signed the check wants instead one
Authenticode certificate table, the last thing in the file and nothing behind it, and counts the
size without it (the signature's size depends on the certificate chain, not on the program).
Whether the signature is good is osslsigncode's to verify.

The expected names and versions are derived from src/app_identity.hpp by the same rules the
build uses, so a wrong derivation in the build shows up here.

Usage: pe_check.py <program.exe> [--identity <app_identity.hpp>] [--signed]
Prints one line per row, "ok <row>" or "FAIL <row>: <why>", and exits 1 when any row fails.
"""

import argparse
import re
import struct
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

import pefile
import png

LANG_EN_US = 1033
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
ICON_ORDER = [32, 16, 24, 48, 64, 256]
MANIFEST_LENGTH = 334
MAX_FILE_SIZE = 768 * 1024
MANIFEST_NS = "urn:schemas-microsoft-com:asm.v1"
COMMON_CONTROLS = [
    ("type", "win32"),
    ("name", "Microsoft.Windows.Common-Controls"),
    ("version", "6.0.0.0"),
    ("processorArchitecture", "*"),
    ("publicKeyToken", "6595b64144ccf1df"),
    ("language", "*"),
]

# The DLLs Windows always loads from System32 (HKLM\System\CurrentControlSet\Control\Session
# Manager\KnownDLLs on Windows 10 and 11, and ntdll, which every process has first), whatever lies
# beside the program. Any other static import would be looked for in the program's own folder
# first, before a line of the program runs: someone's DLL beside a downloaded program would load.
KNOWN_DLLS = {
    "advapi32.dll", "clbcatq.dll", "combase.dll", "comdlg32.dll", "coml2.dll", "difxapi.dll",
    "gdi32.dll", "gdiplus.dll", "imagehlp.dll", "imm32.dll", "kernel32.dll", "msctf.dll",
    "msvcrt.dll", "normaliz.dll", "nsi.dll", "ntdll.dll", "ole32.dll", "oleaut32.dll",
    "psapi.dll", "rpcrt4.dll", "sechost.dll", "setupapi.dll", "shcore.dll", "shell32.dll",
    "shlwapi.dll", "user32.dll", "wldap32.dll", "ws2_32.dll",
}
# comctl32 is no KnownDLL, but the manifest's dependency on Common Controls 6 (the "manifest 1"
# row) redirects it to the side-by-side store before any folder is searched.
MANIFEST_REDIRECTED_DLLS = {"comctl32.dll"}
KNOWN_DLLS_ROW = "imports from KnownDLLs only (comctl32 through the manifest)"

IMAGE_FILE_EXECUTABLE_IMAGE = 0x0002
IMAGE_FILE_LARGE_ADDRESS_AWARE = 0x0020
DLL_HIGH_ENTROPY_VA = 0x0020
DLL_DYNAMIC_BASE = 0x0040
DLL_NX_COMPAT = 0x0100
DLL_TERMINAL_SERVER_AWARE = 0x8000
IMAGE_DEBUG_TYPE_CODEVIEW = 2
# WIN_CERTIFICATE: dwLength, wRevision (2.0), wCertificateType (PKCS #7 signed data).
WIN_CERT_REVISION_2_0, WIN_CERT_TYPE_PKCS_SIGNED_DATA = 0x0200, 0x0002
SIGNATURE_ROW = "signature: one certificate table at the end, nothing behind it"
DIRECTORY_IMPORT, DIRECTORY_RESOURCE, DIRECTORY_SECURITY, DIRECTORY_DEBUG = 1, 2, 4, 6
# What a damaged file makes the readers raise.
UNREADABLE = (pefile.PEFormatError, png.Error, struct.error, IndexError, KeyError, ValueError,
              AttributeError, UnicodeDecodeError, ET.ParseError)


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


def read_pe(data):
    """The parsed image; pefile reads every data directory."""
    pe = pefile.PE(data=data)
    if pe.OPTIONAL_HEADER.Magic != pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS:
        raise pefile.PEFormatError(f"optional header magic {pe.OPTIONAL_HEADER.Magic:#x}, "
                                   "not PE32+")
    return pe


def directory(pe, index):
    entry = pe.OPTIONAL_HEADER.DATA_DIRECTORY[index]
    return entry.VirtualAddress, entry.Size


def resources(pe):
    """{(type, id, language): bytes} of the resource tree; names are not ids."""
    def key(entry):
        return entry.id if entry.name is None else ("name", str(entry.name))

    found = {}
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return found
    for rtype in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for rid in rtype.directory.entries:
            for lang in rid.directory.entries:
                if not hasattr(lang, "data"):
                    raise ValueError("resource tree deeper than type/id/language")
                found[(key(rtype), key(rid), key(lang))] = pe.get_data(
                    lang.data.struct.OffsetToData, lang.data.struct.Size)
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
        except UNREADABLE as e:
            problems = [f"cannot read: {e}"]
        self.row(name, problems)


def expect(what, got, want, fmt="{}"):
    if got != want:
        return f"{what} is {fmt.format(got)}, expected {fmt.format(want)}"
    return None


def check_header(pe):
    file_header, optional = pe.FILE_HEADER, pe.OPTIONAL_HEADER
    dll_wanted = (DLL_HIGH_ENTROPY_VA | DLL_DYNAMIC_BASE | DLL_NX_COMPAT
                  | DLL_TERMINAL_SERVER_AWARE)
    missing_dll = dll_wanted & ~optional.DllCharacteristics
    file_wanted = IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_LARGE_ADDRESS_AWARE
    missing_file = file_wanted & ~file_header.Characteristics
    return {
        "machine x86-64": [expect("machine", file_header.Machine, 0x8664, "{:#x}")],
        "characteristics (executable image, large-address aware)": [
            missing_file and
            f"characteristics {file_header.Characteristics:#06x} lack {missing_file:#06x}"],
        "subsystem Windows GUI": [expect("subsystem", optional.Subsystem, 2)],
        "subsystem version 6.0": [expect(
            "subsystem version",
            (optional.MajorSubsystemVersion, optional.MinorSubsystemVersion), (6, 0))],
        "operating-system version 6.0": [expect(
            "OS version",
            (optional.MajorOperatingSystemVersion, optional.MinorOperatingSystemVersion), (6, 0))],
        "DLL characteristics (high-entropy ASLR, dynamic base, NX, terminal-server aware)": [
            missing_dll and
            f"DllCharacteristics {optional.DllCharacteristics:#06x} lack {missing_dll:#06x}"],
        "stack 1 MiB reserved, 4 KiB committed": [
            expect("stack reserve", optional.SizeOfStackReserve, 0x100000, "{:#x}"),
            expect("stack commit", optional.SizeOfStackCommit, 0x1000, "{:#x}")],
        "heap 1 MiB reserved": [
            expect("heap reserve", optional.SizeOfHeapReserve, 0x100000, "{:#x}")],
    }


def sections_end(pe):
    return max(s.PointerToRawData + s.SizeOfRawData for s in pe.sections)


def check_signature_and_overlay(pe):
    cert_rva, cert_size = directory(pe, DIRECTORY_SECURITY)
    overlay = pe.get_overlay_data_start_offset()
    size = len(pe.__data__)
    symbols = pe.FILE_HEADER.PointerToSymbolTable
    return {
        "no certificate": [(cert_rva or cert_size) and
                           f"certificate directory at {cert_rva:#x}, {cert_size} bytes"],
        "no data behind the last section": [
            overlay is not None and f"file is {size} bytes, its sections end at {overlay}",
            symbols and f"COFF symbol table at {symbols:#x}"],
    }


def check_signed_overlay(pe):
    """One certificate table (its directory entry holds a file offset), 8-byte aligned right
    after the sections and their padding, reaching the end of the file."""
    data = pe.__data__
    offset, size = directory(pe, DIRECTORY_SECURITY)
    end = sections_end(pe)
    symbols = pe.FILE_HEADER.PointerToSymbolTable
    problems = [symbols and f"COFF symbol table at {symbols:#x}"]
    if not offset or not size:
        return {SIGNATURE_ROW: ["no certificate directory"]}
    length, revision, kind = struct.unpack_from("<IHH", data, offset)
    problems += [
        offset % 8 and f"certificate table at {offset:#x}, not 8-byte aligned",
        not (end <= offset < end + 8) and
        f"certificate table at {offset:#x}, the sections end at {end:#x}",
        any(data[end:offset]) and "data between the sections and the certificate table",
        offset + size != len(data) and
        f"the table ends at {offset + size:#x}, the file at {len(data):#x}",
        not (size - 8 < length <= size) and
        f"the certificate is {length} bytes in a table of {size}",
        expect("certificate revision", revision, WIN_CERT_REVISION_2_0, "{:#06x}"),
        expect("certificate type", kind, WIN_CERT_TYPE_PKCS_SIGNED_DATA, "{:#06x}"),
    ]
    return {SIGNATURE_ROW: problems}


def unsigned_size(pe):
    """The file's size without its certificate table, and the padding before it."""
    offset, size = directory(pe, DIRECTORY_SECURITY)
    return min(offset, sections_end(pe)) if offset and size else len(pe.__data__)


def check_size(size, signed=False):
    """The size row, named with the size so that every run shows it."""
    what = "image size without the signature" if signed else "file size"
    name = f"{what} {size:,} bytes ({size / 1024:.1f} KiB), at most {MAX_FILE_SIZE // 1024} KiB"
    return name, [size > MAX_FILE_SIZE and f"{size - MAX_FILE_SIZE:,} bytes too large"]


def check_debug_record(pe, identity):
    if not directory(pe, DIRECTORY_DEBUG)[0]:
        return ["no debug directory"]
    records = [d.entry for d in getattr(pe, "DIRECTORY_ENTRY_DEBUG", [])
               if d.struct.Type == IMAGE_DEBUG_TYPE_CODEVIEW]
    if len(records) != 1:
        return [f"{len(records)} CodeView records, expected 1"]
    record = records[0]
    if record is None or record.CvSignature != b"RSDS":
        return [f"CodeView record is {getattr(record, 'CvSignature', None)!r}, not RSDS"]
    name = record.PdbFileName.split(b"\0", 1)[0].decode("utf-8", "replace")
    return [expect("program database", name, identity.pdb_name, "'{}'")]


def check_import(pe):
    if not directory(pe, DIRECTORY_IMPORT)[0]:
        return ["no import directory"]
    for library in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        if library.dll.lower() == b"comctl32.dll":
            if any(i.name == b"TaskDialogIndirect" for i in library.imports):
                return []
            return ["comctl32.dll is imported without TaskDialogIndirect"]
    return ["comctl32.dll is not imported"]


def check_known_dlls(pe):
    names = [library.dll.decode("ascii", "replace")
             for library in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])]
    names += [library.dll.decode("ascii", "replace")
              for library in getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", [])]
    allowed = KNOWN_DLLS | MANIFEST_REDIRECTED_DLLS
    return [f"{name} is imported but is no KnownDLL" for name in names
            if name.lower() not in allowed]


def png_problems(image, size):
    """Header rows of one icon image, then its pixels' alpha (every pixel 253-255)."""
    reader = png.Reader(bytes=image)
    width, height, rows, info = reader.read()
    problems = [
        expect("width x height", (width, height), (size, size)),
        expect("bit depth", info["bitdepth"], 8),
        expect("colour type", reader.color_type, 6),
        expect("interlace", info["interlace"], 0),
    ]
    if any(problems):
        return problems
    low = min(min(row[3::4]) for row in rows)
    return [low < 253 and f"a pixel has alpha {low}, expected 253 to 255"]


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


def check_version(pe, resources, identity, report):
    if (RT_VERSION, 1, LANG_EN_US) not in resources:
        report.row("version information 1", ["missing"])
        return

    def fixed_problems():
        key = pe.VS_VERSIONINFO[0].Key
        f = pe.VS_FIXEDFILEINFO[0]
        hexa = "{:#x}"
        return [
            expect("key", key, b"VS_VERSION_INFO"),
            expect("signature", f.Signature, 0xFEEF04BD, hexa),
            expect("structure version", f.StrucVersion, 0x00010000, hexa),
            expect("file version", (f.FileVersionMS, f.FileVersionLS),
                   (identity.version_ms, identity.version_ls)),
            expect("product version", (f.ProductVersionMS, f.ProductVersionLS),
                   (identity.version_ms, identity.version_ls)),
            expect("file flags mask", f.FileFlagsMask, 0x3F, hexa),
            expect("file flags", f.FileFlags, 0),
            expect("operating system", f.FileOS, 0x00040004, hexa),
            expect("file type", f.FileType, 1), expect("file subtype", f.FileSubtype, 0),
            expect("file date", (f.FileDateMS, f.FileDateLS), (0, 0)),
        ]

    report.run("version fixed part", fixed_problems)
    blocks = pe.FileInfo[0] if getattr(pe, "FileInfo", None) else []

    def strings_problems():
        keys = [b.Key.decode() for b in blocks]
        if keys != ["StringFileInfo", "VarFileInfo"]:
            return [f"blocks are {keys}, expected StringFileInfo then VarFileInfo"]
        tables = blocks[0].StringTable
        if [t.LangID.decode() for t in tables] != ["000004b0"]:
            return [f"string tables are {[t.LangID for t in tables]}, expected ['000004b0']"]
        got = [(k.decode(), v.decode()) for k, v in tables[0].entries.items()]
        want = [("CompanyName", identity.company_name),
                ("FileDescription", identity.product_name),
                ("FileVersion", identity.version), ("ProductName", identity.product_name),
                ("ProductVersion", identity.version)]
        return [expect("strings", got, want)]

    report.run("version strings", strings_problems)

    def translation_problems():
        variables = blocks[1].Var if len(blocks) > 1 else []
        names = [name.decode() for v in variables for name in v.entry]
        if names != ["Translation"]:
            return [f"variables are {names}, expected ['Translation']"]
        pairs = tuple(int(n, 16) for n in variables[0].entry[b"Translation"].split())
        return [expect("Translation", pairs, (0x0000, 0x04B0))]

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


def check(path, identity, signed=False):
    report = Report()
    try:
        pe = read_pe(path.read_bytes())
    except UNREADABLE as e:
        report.row("PE headers", [str(e)])
        return report
    for name, problems in check_header(pe).items():
        report.row(name, problems)
    if signed:
        try:
            rows = check_signed_overlay(pe)
        except UNREADABLE as e:
            rows = {SIGNATURE_ROW: [f"cannot read: {e}"]}
        for name, problems in rows.items():
            report.row(name, problems)
        report.row(*check_size(unsigned_size(pe), signed=True))
    else:
        for name, problems in check_signature_and_overlay(pe).items():
            report.row(name, problems)
        report.row(*check_size(len(pe.__data__)))
    report.run("CodeView debug record", lambda: check_debug_record(pe, identity))
    report.run("import comctl32.dll!TaskDialogIndirect", lambda: check_import(pe))
    report.run(KNOWN_DLLS_ROW, lambda: check_known_dlls(pe))
    try:
        found = resources(pe)
    except UNREADABLE as e:
        report.row("resource directory", [f"cannot read: {e}"])
        return report
    wanted = {(RT_ICON, i, LANG_EN_US) for i in range(1, 7)} | {
        (RT_GROUP_ICON, 32512, LANG_EN_US), (RT_VERSION, 1, LANG_EN_US),
        (RT_MANIFEST, 1, LANG_EN_US)}
    report.row("resource types, ids and languages", [
        (set(found) - wanted) and f"unexpected {sorted(set(found) - wanted, key=str)}",
        (wanted - set(found)) and f"missing {sorted(wanted - set(found))}"])
    try:
        check_icons(found, report)
    except UNREADABLE as e:
        report.row("icon group 32512", [f"cannot read: {e}"])
    try:
        check_version(pe, found, identity, report)
    except UNREADABLE as e:
        report.row("version information 1", [f"cannot read: {e}"])
    report.run("manifest 1", lambda: check_manifest(found))
    return report


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("exe", type=Path)
    parser.add_argument("--identity", type=Path,
                        default=Path(__file__).resolve().parent.parent / "src" / "app_identity.hpp")
    parser.add_argument("--signed", action="store_true",
                        help="the file carries an Authenticode signature")
    args = parser.parse_args()
    identity = Identity(args.identity.read_text(encoding="utf-8"))
    report = check(args.exe, identity, args.signed)
    if report.failures:
        print(f"pe_check: {args.exe}: {report.failures} row(s) failed")
        return 1
    print(f"pe_check: {args.exe}: every row holds")
    return 0


if __name__ == "__main__":
    sys.exit(main())
