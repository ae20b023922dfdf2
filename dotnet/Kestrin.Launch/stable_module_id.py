"""Gives an assembly that mcs wrote a module identifier made from its own
content in place of the random one mcs makes, so that the same sources give
the same bytes: the first 16 bytes of the SHA-256 of the file with the
identifier zeroed, marked as a version 4 GUID.
    python3 stable_module_id.py ASSEMBLY"""
import hashlib
import struct
import sys


def main(path: str) -> int:
    data = bytearray(open(path, "rb").read())
    u16 = lambda at: struct.unpack_from("<H", data, at)[0]
    u32 = lambda at: struct.unpack_from("<I", data, at)[0]

    pe = u32(0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        raise SystemExit(f"{path}: not a PE file")
    coff = pe + 4
    sections, optional_size = u16(coff + 2), u16(coff + 16)
    optional = coff + 20
    directories = optional + (96 if u16(optional) == 0x10B else 112)
    table = optional + optional_size

    def offset(rva: int) -> int:
        for i in range(sections):
            virtual_size, address, raw_size, raw = struct.unpack_from("<IIII", data,
                                                                      table + 40 * i + 8)
            if address <= rva < address + max(virtual_size, raw_size):
                return raw + rva - address
        raise SystemExit(f"{path}: no section holds RVA {rva:#x}")

    cli_rva = u32(directories + 14 * 8)  # the CLI header's directory
    if cli_rva == 0:
        raise SystemExit(f"{path}: not an assembly")
    metadata = offset(u32(offset(cli_rva) + 8))
    if u32(metadata) != 0x424A5342:
        raise SystemExit(f"{path}: no metadata root")
    at = metadata + 16 + u32(metadata + 12)
    streams = {}
    count, at = u16(at + 2), at + 4
    for _ in range(count):
        stream_offset, stream_size = u32(at), u32(at + 4)
        end = data.index(b"\0", at + 8)
        name = data[at + 8:end].decode("ascii")
        streams[name] = (metadata + stream_offset, stream_size)
        at += 8 + ((end - (at + 8)) // 4 + 1) * 4
    if "#~" not in streams or "#GUID" not in streams:
        raise SystemExit(f"{path}: no #~ or #GUID stream")

    # The Module table's one row: Generation, Name, Mvid, ...
    tables, _ = streams["#~"]
    heap_sizes = data[tables + 6]
    if not struct.unpack_from("<Q", data, tables + 8)[0] & 1:
        raise SystemExit(f"{path}: no Module table")
    present = bin(struct.unpack_from("<Q", data, tables + 8)[0]).count("1")
    row = tables + 24 + 4 * present
    name_size = 4 if heap_sizes & 1 else 2
    at = row + 2 + name_size
    index = u32(at) if heap_sizes & 2 else u16(at)
    guids, guids_size = streams["#GUID"]
    if not 1 <= index <= guids_size // 16:
        raise SystemExit(f"{path}: the module's identifier is outside the #GUID stream")
    mvid = guids + 16 * (index - 1)

    data[mvid:mvid + 16] = bytes(16)
    stable = bytearray(hashlib.sha256(data).digest()[:16])
    # GUID's fields 2 and 3 are little-endian in the heap: the version nibble
    # is the high one of byte 7, the variant the top bits of byte 8.
    stable[7] = (stable[7] & 0x0F) | 0x40
    stable[8] = (stable[8] & 0x3F) | 0x80
    data[mvid:mvid + 16] = stable
    with open(path, "wb") as out:
        out.write(data)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1]))
