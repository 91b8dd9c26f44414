#!/usr/bin/env python3
"""Gives a Windows image a time stamp that is a hash of its content, and the header checksum
that goes with it.

The linker leaves the COFF header's time stamp at 0 (--no-insert-timestamp), so the same sources
link to the same bytes. A time stamp of 0 in every release would make them look alike to the
tools that file images by time stamp and size (symbol stores, crash reports), so the stamp
becomes the first four bytes of the SHA-256 of the image with its stamp and checksum at 0. Running
it again changes nothing.

Usage: pe_stamp.py <image.exe>
"""

import hashlib
import struct
import sys

PE_SIGNATURE = b"PE\0\0"
# Offsets from the PE signature: the COFF header's TimeDateStamp, and the optional header's
# CheckSum (at 64 into it, for PE32 and PE32+ alike).
TIME_STAMP = 4 + 4
CHECKSUM = 4 + 20 + 64
CERTIFICATE_DIRECTORY = {0x10B: 4 + 20 + 128, 0x20B: 4 + 20 + 144}


def header_offset(data):
    if data[:2] != b"MZ":
        raise ValueError("no MZ header")
    offset = struct.unpack_from("<I", data, 0x3C)[0]
    if data[offset:offset + 4] != PE_SIGNATURE:
        raise ValueError("no PE header")
    magic = struct.unpack_from("<H", data, offset + 24)[0]
    if magic not in CERTIFICATE_DIRECTORY:
        raise ValueError(f"optional header magic {magic:#x}")
    if any(struct.unpack_from("<II", data, offset + CERTIFICATE_DIRECTORY[magic])):
        # A signature covers the time stamp: stamping would break it.
        raise ValueError("the image is signed already")
    return offset


def checksum(data, checksum_at):
    """The image checksum as Windows computes it: 16-bit words summed with the carry folded
    back, the checksum field itself counted as 0, plus the file's length."""
    padded = data + b"\0" * (len(data) % 2)
    words = struct.unpack(f"<{len(padded) // 2}H", padded)
    total = sum(words) - sum(struct.unpack_from("<HH", padded, checksum_at))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def stamp(data):
    data = bytearray(data)
    offset = header_offset(data)
    struct.pack_into("<I", data, offset + TIME_STAMP, 0)
    struct.pack_into("<I", data, offset + CHECKSUM, 0)
    time_stamp = struct.unpack_from("<I", hashlib.sha256(data).digest())[0]
    struct.pack_into("<I", data, offset + TIME_STAMP, time_stamp)
    struct.pack_into("<I", data, offset + CHECKSUM, checksum(data, offset + CHECKSUM))
    return bytes(data)


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    with open(argv[1], "rb") as f:
        data = f.read()
    try:
        stamped = stamp(data)
    except ValueError as e:
        print(f"pe_stamp: {argv[1]}: {e}", file=sys.stderr)
        return 1
    if stamped != data:
        with open(argv[1], "wb") as f:
            f.write(stamped)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
