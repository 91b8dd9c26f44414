#!/usr/bin/env python3
"""Tests tools/pe_check.py on the built executable and on copies broken one row at a time.

Usage: pe_check_test.py <program.exe>
Each broken copy must fail, and its report must name the row that was broken.
"""

import re
import struct
import subprocess
import sys
import tempfile
import zlib
from pathlib import Path

import pefile

CHECKER = Path(__file__).resolve().parents[2] / "tools" / "pe_check.py"
IDENTITY = Path(__file__).resolve().parents[2] / "src" / "app_identity.hpp"
sys.path.insert(0, str(CHECKER.parent))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import pe_check  # noqa: E402

EXPECTED = pe_check.Identity(IDENTITY.read_text(encoding="utf-8"))


def field_offset(data, header, field):
    """File offset of a header field, as pefile finds it."""
    return getattr(pefile.PE(data=bytes(data), fast_load=True), header).get_field_absolute_offset(
        field)


def replace_once(data, old, new):
    assert len(old) == len(new)
    at = data.find(old)
    assert at >= 0 and data.find(old, at + 1) < 0, f"{old!r} is not unique in the file"
    data[at : at + len(old)] = new


def oversized(data):
    data += b"\0" * pe_check.MAX_FILE_SIZE


def clear_nx(data):
    off = field_offset(data, "OPTIONAL_HEADER", "DllCharacteristics")
    struct.pack_into("<H", data, off, struct.unpack_from("<H", data, off)[0] & ~0x0100)


def console_subsystem(data):
    struct.pack_into("<H", data, field_offset(data, "OPTIONAL_HEADER", "Subsystem"), 3)


def stack_commit(data):
    struct.pack_into("<Q", data, field_offset(data, "OPTIONAL_HEADER", "SizeOfStackCommit"),
                     0x2000)


def certificate(data):
    security = pefile.PE(data=bytes(data), fast_load=True).OPTIONAL_HEADER.DATA_DIRECTORY[4]
    struct.pack_into("<II", data, security.get_file_offset(), len(data), 8)


def overlay(data):
    data += b"\0" * 16


def pdb_name(data):
    name = EXPECTED.pdb_name.encode()
    replace_once(data, name + b"\0", name[:-1] + b"x\0")


def import_name(data):
    # Every copy of the name, in case the program also names the function elsewhere.
    assert b"TaskDialogIndirect\0" in data
    data[:] = data.replace(b"TaskDialogIndirect\0", b"TaskDialogIndirecX\0")


def search_path_import(data):
    # A KnownDLL's import becomes dwmapi's, which Windows would look for beside the program.
    replace_once(data, b"SHLWAPI.dll\0", b"DWMAPI.dll\0\0")


def manifest_attribute(data):
    replace_once(data, b'processorArchitecture="*"', b'processorArchitecture="x"')


def resource_offset(data, rtype, rid):
    """File offset of a resource's bytes, found through the checker's reader."""
    found = pe_check.resources(pe_check.read_pe(bytes(data)))[(rtype, rid, pe_check.LANG_EN_US)]
    at = data.find(found)
    assert at >= 0 and data.find(found, at + 1) < 0, f"resource {rtype}/{rid} is not unique"
    return at


def icon_colour_type(data):
    # Icon 2, the 16-pixel image: IHDR colour type 6 becomes 2 (RGB without alpha), with the
    # chunk's checksum made to match so that only the colour type is wrong.
    ihdr = resource_offset(data, pe_check.RT_ICON, 2) + 8
    data[ihdr + 17] = 2
    struct.pack_into(">I", data, ihdr + 21, zlib.crc32(data[ihdr + 4 : ihdr + 21]))


def group_entry_width(data):
    # Entry 6 (256 pixels, stored as 0) claims 255.
    data[resource_offset(data, pe_check.RT_GROUP_ICON, 32512) + 6 + 14 * 5] = 255


def company_name(data):
    name = EXPECTED.company_name
    replace_once(data, (name + "\0").encode("utf-16-le"), (name[:-1] + "#\0").encode("utf-16-le"))


def manifest_language(data):
    # The manifest's language entry (id 1033) in the resource tree becomes 1031.
    pe = pefile.PE(data=bytes(data))
    manifest = next(e for e in pe.DIRECTORY_ENTRY_RESOURCE.entries if e.id == pe_check.RT_MANIFEST)
    language = manifest.directory.entries[0].directory.entries[0]
    assert language.id == pe_check.LANG_EN_US
    struct.pack_into("<I", data, language.struct.get_field_absolute_offset("Name"), 1031)


def signature(data):
    """A certificate table as a signing tool appends it: a WIN_CERTIFICATE (revision 2.0, PKCS #7
    signed data) at the 8-byte aligned end of the file, named by the security directory. The
    check reads its frame; the cryptography is osslsigncode's to verify."""
    data += b"\0" * (-len(data) % 8)
    blob = b"\x30\x82\x01\x00" + bytes(252)  # stands for the DER-encoded signature
    offset, length = len(data), 8 + len(blob)
    data += struct.pack("<IHH", length, 0x0200, 0x0002) + blob + b"\0" * (-length % 8)
    security = pefile.PE(data=bytes(data), fast_load=True).OPTIONAL_HEADER.DATA_DIRECTORY[4]
    struct.pack_into("<II", data, security.get_file_offset(), offset, len(data) - offset)


def signature_then_data(data):
    signature(data)
    data += b"\0" * 16


def signature_after_data(data):
    data += b"\1" * 8
    signature(data)


def signature_of_another_kind(data):
    signature(data)
    offset = pefile.PE(data=bytes(data), fast_load=True).OPTIONAL_HEADER.DATA_DIRECTORY[4]
    struct.pack_into("<H", data, offset.VirtualAddress + 6, 0x0001)  # an X.509 certificate


def signed_without_nx(data):
    clear_nx(data)
    signature(data)


def unchanged(data):
    pass


# (how the copy is broken, the rows its report must name; no other row may fail)
CASES = [
    (overlay, "no data behind the last section"),
    (oversized, "file size", "no data behind the last section"),
    (clear_nx, "DLL characteristics"),
    (console_subsystem, "subsystem Windows GUI"),
    (stack_commit, "stack 1 MiB reserved, 4 KiB committed"),
    (certificate, "no certificate"),
    (pdb_name, "CodeView debug record"),
    (import_name, "import comctl32.dll!TaskDialogIndirect"),
    (search_path_import, pe_check.KNOWN_DLLS_ROW),
    (manifest_attribute, "manifest 1"),
    (manifest_language, "resource types, ids and languages", "manifest 1"),
    (icon_colour_type, "icon 2 PNG (16 px)"),
    (group_entry_width, "icon group entry 6 (256 px)"),
    (company_name, "version strings"),
    (signature, "no certificate", "no data behind the last section"),
]
# The same for a signed program's check (--signed); no rows: the copy passes.
SIGNED_CASES = [
    (signature,),
    (unchanged, "signature"),
    (signature_then_data, "signature"),
    (signature_after_data, "signature"),
    (signature_of_another_kind, "signature"),
    (signed_without_nx, "DLL characteristics"),
]


def run_checker(exe, *extra):
    result = subprocess.run([sys.executable, str(CHECKER), str(exe), *extra],
                            capture_output=True, text=True, check=False)
    return result.returncode, result.stdout + result.stderr


def main():
    exe = Path(sys.argv[1])
    original = exe.read_bytes()
    failures = []

    code, out = run_checker(exe)
    if code != 0:
        failures.append(f"the built executable fails the check:\n{out}")

    with tempfile.TemporaryDirectory() as tmp:
        cases = [(case, ()) for case in CASES] + [(case, ("--signed",)) for case in SIGNED_CASES]
        for (breaker, *rows), options in cases:
            data = bytearray(original)
            breaker(data)
            name = " ".join((breaker.__name__, *options))
            copy = Path(tmp) / f"{breaker.__name__}.exe"
            copy.write_bytes(data)
            code, out = run_checker(copy, *options)
            failed = [line[5:].split(":", 1)[0] for line in out.splitlines()
                      if line.startswith("FAIL ")]
            if not rows:
                if code != 0:
                    failures.append(f"{name}: expected every row to hold, got exit {code}:\n{out}")
            elif code != 1 or not all(any(f.startswith(r) for f in failed) for r in rows):
                failures.append(f"{name}: expected exit 1 naming {rows}, got exit {code}:\n{out}")
            elif len(failed) != len(rows):
                failures.append(f"{name}: more rows failed than {rows}: {failed}")

        # The expected versions come from the identity header, not from the file.
        bumped = Path(tmp) / "app_identity.hpp"
        bumped.write_text(re.sub(r'version = "[^"]*";', 'version = "99.98.97";',
                                 IDENTITY.read_text(encoding="utf-8")), encoding="utf-8")
        code, out = run_checker(exe, "--identity", str(bumped))
        if code != 1 or "FAIL version fixed part" not in out or "FAIL version strings" not in out:
            failures.append(f"a different identity version went unnoticed:\n{out}")

    for failure in failures:
        print(failure)
    total = len(CASES) + len(SIGNED_CASES) + 2
    print(f"pe_check_test: {total - len(failures)} of {total} cases hold")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
