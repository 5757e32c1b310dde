#!/usr/bin/env python3
"""Checks the Windows program file: what it imports and what it says of itself.

    python3 packaging/windows/check_program.py PROGRAM.exe OBJDUMP VERSION

- It imports from KERNEL32.dll and msvcrt.dll only (as OBJDUMP -p lists
  them): a console program that loads user32 or gdi32 no longer receives the
  log-off and shutdown events.
- Its version information (the Explorer's Properties > Details) gives VERSION
  as the file and product version, in the fixed numbers and in the texts, the
  product name and an Italian description, in an Italian string table.
- It carries an icon.
Python's standard library only; exit status 0 when all holds, else 1 with the
reasons on standard error.
"""

import struct
import subprocess
import sys

ALLOWED_IMPORTS = {"kernel32.dll", "msvcrt.dll"}
RT_ICON, RT_GROUP_ICON, RT_VERSION = 3, 14, 16


def imports(program, objdump):
    listing = subprocess.run([objdump, "-p", program], check=True, capture_output=True, text=True).stdout
    return {line.split(":", 1)[1].strip() for line in listing.splitlines() if "DLL Name:" in line}


class Image:
    """The sections of a PE file and its resource tree."""

    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("not a PE file")
        sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
        optional = pe + 24
        if struct.unpack_from("<H", data, optional)[0] != 0x20B:
            raise ValueError("not a 64-bit program")
        self.resource_rva, self.resource_size = struct.unpack_from("<II", data, optional + 112 + 2 * 8)
        self.sections = []
        for k in range(sections):
            at = optional + optional_size + 40 * k
            virtual_size, rva, raw_size, raw_at = struct.unpack_from("<IIII", data, at + 8)
            self.sections.append((rva, max(virtual_size, raw_size), raw_at))

    def at(self, rva):
        for start, size, raw_at in self.sections:
            if start <= rva < start + size:
                return raw_at + rva - start
        raise ValueError("address %#x in no section" % rva)

    def entries(self, directory):
        """(id, offset, is_directory) of a resource directory (offsets from the tree's root)."""
        base = self.at(self.resource_rva)
        named, ids = struct.unpack_from("<HH", self.data, base + directory + 12)
        for k in range(named + ids):
            name, target = struct.unpack_from("<II", self.data, base + directory + 16 + 8 * k)
            yield name, target & 0x7FFFFFFF, bool(target & 0x80000000)

    def resource(self, kind):
        """The bytes of the first resource of that type, or None."""
        if self.resource_rva == 0:
            return None
        base = self.at(self.resource_rva)
        for name, offset, is_directory in self.entries(0):
            if name != kind or not is_directory:
                continue
            for _, by_name, _ in self.entries(offset):
                for _, leaf, _ in self.entries(by_name):
                    rva, size = struct.unpack_from("<II", self.data, base + leaf)
                    return self.data[self.at(rva):self.at(rva) + size]
        return None


def version_node(data, at):
    """(key, value bytes, children, end) of one node of VS_VERSIONINFO."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_end = at + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6:key_end].decode("utf-16-le")
    value_at = (key_end + 2 + 3) & ~3
    value_bytes = value_length * 2 if kind == 1 else value_length
    value = data[value_at:value_at + value_bytes]
    children = []
    child = (value_at + value_bytes + 3) & ~3
    while child < end:
        node = version_node(data, child)
        children.append(node)
        child = (node[3] + 3) & ~3
    return key, value, children, end


def version_information(block):
    """(fixed file and product versions as tuples, {language: {name: text}})."""
    key, value, children, _ = version_node(block, 0)
    if key != "VS_VERSION_INFO":
        raise ValueError("no VS_VERSION_INFO")
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", value)
    if signature != 0xFEEF04BD:
        raise ValueError("no fixed file information")
    split = lambda ms, ls: (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    tables = {}
    for child_key, _, tables_of_child, _ in children:
        if child_key == "StringFileInfo":
            for language, _, strings, _ in tables_of_child:
                tables[language] = {name: text.decode("utf-16-le").rstrip("\0") for name, text, _, _ in strings}
    return split(file_ms, file_ls), split(product_ms, product_ls), tables


def problems(program, objdump, version):
    found = []
    imported = imports(program, objdump)
    if {name.lower() for name in imported} != ALLOWED_IMPORTS:
        found.append("imports %s, not exactly KERNEL32.dll and msvcrt.dll" % sorted(imported))
    with open(program, "rb") as f:
        image = Image(f.read())
    if image.resource(RT_GROUP_ICON) is None or image.resource(RT_ICON) is None:
        found.append("no icon")
    block = image.resource(RT_VERSION)
    if block is None:
        return found + ["no version information"]
    numbers = tuple(int(part) for part in version.split(".")) + (0,) * (4 - len(version.split(".")))
    file_version, product_version, tables = version_information(block)
    if file_version != numbers or product_version != numbers:
        found.append("fixed versions %s and %s, not %s" % (file_version, product_version, numbers))
    strings = tables.get("041004b0")
    if strings is None:
        return found + ["no Italian string table (041004b0) among %s" % sorted(tables)]
    expected = {"FileVersion": version, "ProductVersion": version, "ProductName": "CALBONESTRIVADUMPEL",
                "OriginalFilename": "calbonestrivadumpel.exe"}
    for name, text in expected.items():
        if strings.get(name) != text:
            found.append("%s is %r, not %r" % (name, strings.get(name), text))
    if "travatur" not in strings.get("FileDescription", ""):
        found.append("FileDescription %r does not describe the program" % strings.get("FileDescription"))
    return found


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    found = problems(*argv)
    for problem in found:
        print("check_program.py: %s: %s" % (argv[0], problem), file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
