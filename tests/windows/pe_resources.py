#!/usr/bin/env python3
"""What Windows Explorer and the task bar read from a program: whether it carries an
icon (RT_GROUP_ICON with its RT_ICON images) and the strings of its version resource.
Reads the PE file's resource section directly.

usage: pe_resources.py FILE.exe [KEY=VALUE ...]
Prints the resources found; exits 1 unless the file has an icon and every KEY of its
version resource (ProductName, CompanyName, FileVersion, ...) has the VALUE given."""
import struct
import sys

RT_ICON, RT_GROUP_ICON, RT_VERSION = 3, 14, 16


def resources(data):
    """{type id: [resource bytes, ...]} of a PE32+ file."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    sections, optional_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    rsrc_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
    table = optional + optional_size
    base = None
    for i in range(sections):
        _name, _vsize, rva, raw_size, raw = struct.unpack_from("<8sIIII", data, table + 40 * i)
        if rva <= rsrc_rva < rva + raw_size:
            base, delta = raw + (rsrc_rva - rva), rva - raw
    if base is None:
        return {}

    def entries(offset):
        named, numbered = struct.unpack_from("<HH", data, base + offset + 12)
        for n in range(named + numbered):
            ident, target = struct.unpack_from("<II", data, base + offset + 16 + 8 * n)
            yield ident, target

    found = {}
    for kind, level1 in entries(0):
        for _name, level2 in entries(level1 & 0x7FFFFFFF):
            for _language, leaf in entries(level2 & 0x7FFFFFFF):
                rva, size = struct.unpack_from("<II", data, base + leaf)
                found.setdefault(kind, []).append(data[rva - delta:rva - delta + size])
    return found


def version_strings(blob):
    """The key/value strings of a VS_VERSIONINFO resource's StringFileInfo."""
    strings = {}

    def walk(offset, end):
        while offset + 6 <= end:
            length, value_length, is_text = struct.unpack_from("<HHH", blob, offset)
            if length == 0:
                break
            key_end = offset + 6
            while blob[key_end:key_end + 2] != b"\0\0":
                key_end += 2
            key = blob[offset + 6:key_end].decode("utf-16-le")
            value_start = (key_end + 2 + 3) & ~3
            if is_text and value_length:
                strings[key] = blob[value_start:value_start + 2 * value_length].decode("utf-16-le").rstrip("\0")
            # Containers (the root, StringFileInfo, each StringTable) hold their children
            # after their value; a string or a Var holds none.
            if key == "VS_VERSION_INFO" or value_length == 0:
                child = (value_start + value_length * (2 if is_text else 1) + 3) & ~3
                walk(child, offset + length)
            offset = (offset + length + 3) & ~3

    walk(0, len(blob))
    return strings


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    data = open(sys.argv[1], "rb").read()
    found = resources(data)
    icons, groups = len(found.get(RT_ICON, [])), len(found.get(RT_GROUP_ICON, []))
    strings = version_strings(found[RT_VERSION][0]) if RT_VERSION in found else {}
    print(f"{sys.argv[1]}: {groups} icon group(s), {icons} icon image(s); version: "
          + ", ".join(f"{k}={v}" for k, v in sorted(strings.items())))
    ok = icons > 0 and groups > 0
    for pair in sys.argv[2:]:
        key, _, value = pair.partition("=")
        if strings.get(key) != value:
            print(f"  {key} is {strings.get(key)!r}, expected {value!r}", file=sys.stderr)
            ok = False
    if not (icons and groups):
        print("  no icon", file=sys.stderr)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
