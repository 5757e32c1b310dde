#!/usr/bin/env python3
"""Checks the Windows program file: what it imports and what it says of itself.

    python3 packaging/windows/check_program.py PROGRAM.exe OBJDUMP VERSION COMPANY

- It imports from KERNEL32.dll and msvcrt.dll only (as OBJDUMP -p lists
  them): a console program that loads user32 or gdi32 no longer receives the
  log-off and shutdown events.
- Every resource is in Italian (language 0x410).
- Its version information (the Explorer's Properties > Details) gives VERSION
  as the file and product version, in the fixed numbers and in the texts, the
  product name, COMPANY as its maker and an Italian description, in an
  Italian string table.
- It carries an icon with an image of 256 pixels among the smaller ones.
- Its application manifest asks for the user's own rights and names the
  versions of Windows it is made for, and it does not declare itself aware of
  long paths (a data file's full path is resolved into a buffer of 1024
  characters).
Python's standard library only; exit status 0 when all holds, else 1 with the
reasons on standard error.
"""

import struct
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

ALLOWED_IMPORTS = {"kernel32.dll", "msvcrt.dll"}
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
ITALIAN = 0x410
ICON_SIZES = {16, 24, 32, 48, 64, 256}
# The versions of Windows the manifest names (supportedOS), Vista to 10 and 11.
SUPPORTED_OS = {"{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
                "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
                "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}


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

    def resources(self):
        """(type, id, language, bytes) of every resource."""
        if self.resource_rva == 0:
            return
        base = self.at(self.resource_rva)
        for kind, offset, is_directory in self.entries(0):
            if not is_directory:
                continue
            for name, by_name, _ in self.entries(offset):
                for language, leaf, _ in self.entries(by_name):
                    rva, size = struct.unpack_from("<II", self.data, base + leaf)
                    yield kind, name, language, self.data[self.at(rva):self.at(rva) + size]

    def resource(self, kind, name=None):
        """The bytes of the first resource of that type (and id), or None."""
        return next((data for k, n, _, data in self.resources() if k == kind and name in (None, n)), None)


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


def icon_problems(image):
    """What is wrong with the icon: each image of the group is there, and the
    sizes are the expected ones, 256 pixels (0 in a group entry) among them."""
    group = image.resource(RT_GROUP_ICON)
    if group is None:
        return ["no icon"]
    found = []
    sizes = set()
    _, kind, count = struct.unpack_from("<HHH", group, 0)
    for k in range(count):
        width, height, _, _, _, bits, _, number = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * k)
        size = width or 256
        sizes.add(size)
        data = image.resource(RT_ICON, number)
        if data is None:
            found.append("the icon's image %d (%d pixels) is missing" % (number, size))
        elif size == 256 and data[:8] != b"\x89PNG\r\n\x1a\n":
            found.append("the icon's image of 256 pixels is not a PNG image")
        elif size != 256 and struct.unpack_from("<Iii", data, 0) != (40, size, 2 * size):
            found.append("the icon's image %d is no bitmap of %d pixels" % (number, size))
        if width != height or bits != 32:
            found.append("the icon's image %d is %dx%d, %d bits" % (number, width, height, bits))
    if kind != 1 or sizes != ICON_SIZES:
        found.append("icon sizes %s, not %s" % (sorted(sizes), sorted(ICON_SIZES)))
    return found


def manifest_problems(image):
    """What is wrong with the application manifest."""
    data = image.resource(RT_MANIFEST, 1)
    if data is None:
        return ["no application manifest (RT_MANIFEST 1)"]
    try:
        root = ElementTree.fromstring(data)
    except ElementTree.ParseError as error:
        return ["the manifest is not well-formed XML: %s" % error]
    local = lambda element: element.tag.rsplit("}", 1)[-1]
    found = []
    levels = [e.get("level") for e in root.iter() if local(e) == "requestedExecutionLevel"]
    if levels != ["asInvoker"]:
        found.append("the manifest asks for execution levels %s, not asInvoker" % levels)
    supported = {e.get("Id") for e in root.iter() if local(e) == "supportedOS"}
    if supported != SUPPORTED_OS:
        found.append("the manifest names the Windows versions %s, not %s" % (sorted(supported), sorted(SUPPORTED_OS)))
    if any(local(e) == "longPathAware" for e in root.iter()):
        found.append("the manifest declares long-path awareness, which the path buffers do not allow")
    return found


def problems(program, objdump, version, company):
    found = []
    imported = imports(program, objdump)
    if {name.lower() for name in imported} != ALLOWED_IMPORTS:
        found.append("imports %s, not exactly KERNEL32.dll and msvcrt.dll" % sorted(imported))
    with open(program, "rb") as f:
        image = Image(f.read())
    for kind, name, language, _ in image.resources():
        if language != ITALIAN:
            found.append("resource %d of type %d is in language %#x, not %#x" % (name, kind, language, ITALIAN))
    found += icon_problems(image)
    found += manifest_problems(image)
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
                "OriginalFilename": "calbonestrivadumpel.exe", "CompanyName": company}
    for name, text in expected.items():
        if strings.get(name) != text:
            found.append("%s is %r, not %r" % (name, strings.get(name), text))
    if "travatur" not in strings.get("FileDescription", ""):
        found.append("FileDescription %r does not describe the program" % strings.get("FileDescription"))
    return found


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    found = problems(*argv)
    for problem in found:
        print("check_program.py: %s: %s" % (argv[0], problem), file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
