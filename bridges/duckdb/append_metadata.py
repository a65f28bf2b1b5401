#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Appends to a shared object the 512-byte trailer that DuckDB reads from
every extension file before it loads one, or rewrites the trailer a previous
run appended (so that running it twice on one file is harmless).

Usage: append_metadata.py FILE PLATFORM C_API_VERSION EXTENSION_VERSION

The trailer is eight 32-byte fields, NUL-padded, and a 256-byte signature.
DuckDB reads the fields last to first: the magic value "4", the platform
(e.g. linux_amd64), the C API version the extension was built for (e.g.
v1.2.0), the extension's own version, and the ABI type, C_STRUCT for an
extension of the stable C API; the three fields before those are unused.
The signature is left as zeros: the file is unsigned, and DuckDB loads it
only with allow_unsigned_extensions set.
"""
import os
import sys

FIELD = 32
SIGNATURE = 256
TRAILER = 8 * FIELD + SIGNATURE
MAGIC = b"4"


def field(text):
    data = text.encode()
    if len(data) > FIELD:
        sys.exit(f"append_metadata.py: '{text}' is longer than {FIELD} bytes")
    return data + b"\0" * (FIELD - len(data))


def has_trailer(path):
    size = os.path.getsize(path)
    if size < TRAILER:
        return False
    with open(path, "rb") as f:
        f.seek(size - TRAILER + 7 * FIELD)
        return f.read(FIELD) == field(MAGIC.decode())


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    path, platform, capi_version, extension_version = sys.argv[1:]
    trailer = (field("") * 3 + field("C_STRUCT") + field(extension_version) +
               field(capi_version) + field(platform) + field(MAGIC.decode()) +
               b"\0" * SIGNATURE)
    assert len(trailer) == TRAILER
    if has_trailer(path):
        with open(path, "r+b") as f:
            f.truncate(os.path.getsize(path) - TRAILER)
    with open(path, "ab") as f:
        f.write(trailer)


if __name__ == "__main__":
    main()
