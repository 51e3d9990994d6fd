#!/usr/bin/env python3
"""Removes the DT_NEEDED entries naming a given file from a 64-bit
little-endian ELF shared object, in place.

    drop_needed.py <shared object> <file name>

An entry matches when the recorded name, or its last path component, is
<file name>. The later entries of the dynamic section move up and the freed
slot becomes DT_NULL. Exits 1 (file untouched) when the object is not such
an ELF file or has no matching entry."""
import struct
import sys

DT_NULL, DT_NEEDED, DT_STRTAB = 0, 1, 5
PT_DYNAMIC, PT_LOAD = 2, 1


def main(path, name):
    data = bytearray(open(path, "rb").read())
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        sys.exit(f"{path}: not a 64-bit little-endian ELF file")
    phoff, = struct.unpack_from("<Q", data, 0x20)
    phentsize, phnum = struct.unpack_from("<HH", data, 0x36)
    loads, dynamic = [], None
    for i in range(phnum):
        p_type, _, p_offset, p_vaddr, _, p_filesz, _, _ = struct.unpack_from("<IIQQQQQQ", data, phoff + i * phentsize)
        if p_type == PT_LOAD:
            loads.append((p_vaddr, p_offset, p_filesz))
        elif p_type == PT_DYNAMIC:
            dynamic = (p_offset, p_filesz)
    if dynamic is None:
        sys.exit(f"{path}: no dynamic section")

    def file_offset(address):
        for vaddr, offset, size in loads:
            if vaddr <= address < vaddr + size:
                return address - vaddr + offset
        sys.exit(f"{path}: address {address:#x} outside the loaded segments")

    offset, size = dynamic
    entries = []
    for at in range(offset, offset + size, 16):
        tag, value = struct.unpack_from("<qQ", data, at)
        entries.append((tag, value))
        if tag == DT_NULL:
            break
    strtab = next((file_offset(v) for t, v in entries if t == DT_STRTAB), None)
    if strtab is None:
        sys.exit(f"{path}: no string table")

    def text(index):
        end = data.index(b"\0", strtab + index)
        return data[strtab + index:end].decode("utf-8", "replace")

    kept = [(t, v) for t, v in entries if not (t == DT_NEEDED and name in (text(v), text(v).rsplit("/", 1)[-1]))]
    if len(kept) == len(entries):
        sys.exit(f"{path}: no needed entry for {name}")
    kept += [(DT_NULL, 0)] * (len(entries) - len(kept))
    for i, (tag, value) in enumerate(kept):
        struct.pack_into("<qQ", data, offset + i * 16, tag, value)
    open(path, "wb").write(data)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
