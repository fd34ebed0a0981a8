#!/usr/bin/env python3
# Adds a rotation ('irot') and/or a mirror ('imir') property to the primary
# image of a HEIF file written by heif-enc, and a large size for
# the 'ispe' of every item when asked (a broken file).
#   heif_transform.py IN OUT [--rot N] [--mirror AXIS] [--ispe W H]
import struct
import sys


def boxes(b, start, end):
    p = start
    while p + 8 <= end:
        size, kind = struct.unpack(">I4s", b[p:p + 8])
        if size < 8 or p + size > end:
            raise ValueError("bad box")
        yield p, size, kind.decode("latin1")
        p += size


def main():
    args = sys.argv[1:]
    src, dst = args[0], args[1]
    rot = mirror = ispe = None
    i = 2
    while i < len(args):
        if args[i] == "--rot":
            rot = int(args[i + 1]); i += 2
        elif args[i] == "--mirror":
            mirror = int(args[i + 1]); i += 2
        elif args[i] == "--ispe":
            ispe = (int(args[i + 1]), int(args[i + 2])); i += 3
        else:
            raise SystemExit("unknown option " + args[i])
    b = bytearray(open(src, "rb").read())
    meta = next((p, s) for p, s, k in boxes(b, 0, len(b)) if k == "meta")
    mp, ms = meta
    kids = {k: (p, s) for p, s, k in boxes(b, mp + 12, mp + ms)}
    pitm = kids["pitm"][0]
    primary = struct.unpack(">H", b[pitm + 12:pitm + 14])[0]
    iprp = kids["iprp"]
    sub = {k: (p, s) for p, s, k in boxes(b, iprp[0] + 8, iprp[0] + iprp[1])}
    ipco, ipma = sub["ipco"], sub["ipma"]
    if ispe:
        for p, s, k in boxes(b, ipco[0] + 8, ipco[0] + ipco[1]):
            if k == "ispe":
                b[p + 12:p + 20] = struct.pack(">II", *ispe)
    props = [(p, s, k) for p, s, k in boxes(b, ipco[0] + 8, ipco[0] + ipco[1])]
    new = b""
    idx = []
    n = len(props)
    if rot is not None:
        new += struct.pack(">I4sB", 9, b"irot", rot & 3); n += 1; idx.append(n)
    if mirror is not None:
        new += struct.pack(">I4sB", 9, b"imir", mirror & 1); n += 1; idx.append(n)
    if not new:
        open(dst, "wb").write(b); return
    # ipma: rebuild the primary item's entry with the new associations.
    p0 = ipma[0]
    ver, flags = b[p0 + 8], int.from_bytes(b[p0 + 9:p0 + 12], "big")
    q = p0 + 12
    count = struct.unpack(">I", b[q:q + 4])[0]; q += 4
    out = bytearray(b[p0 + 8:p0 + 16])
    wide = flags & 1
    for _ in range(count):
        if ver < 1:
            item = struct.unpack(">H", b[q:q + 2])[0]; ib = b[q:q + 2]; q += 2
        else:
            item = struct.unpack(">I", b[q:q + 4])[0]; ib = b[q:q + 4]; q += 4
        na = b[q]; q += 1
        assoc = b[q:q + na * (2 if wide else 1)]; q += na * (2 if wide else 1)
        if item == primary:
            extra = b"".join((struct.pack(">H", 0x8000 | j) if wide else bytes([0x80 | j])) for j in idx)
            assoc += extra
            na += len(idx)
        out += ib + bytes([na]) + assoc
    new_ipma = struct.pack(">I4s", 8 + len(out), b"ipma") + out
    grow = len(new) + len(new_ipma) - ipma[1]
    # Replace ipma first (it follows ipco), then append to ipco.
    b[ipma[0]:ipma[0] + ipma[1]] = new_ipma
    ce = ipco[0] + ipco[1]
    b[ce:ce] = new
    struct.pack_into(">I", b, ipco[0], ipco[1] + len(new))
    struct.pack_into(">I", b, iprp[0], iprp[1] + grow)
    struct.pack_into(">I", b, mp, ms + grow)
    # iloc offsets are absolute: everything after meta moved by `grow`.
    ip = kids["iloc"][0]
    if ip > iprp[0]:
        ip += grow
    ver = b[ip + 8]
    q = ip + 12
    sizes = b[q]; sizes2 = b[q + 1]; q += 2
    osz, lsz, bsz = sizes >> 4, sizes & 15, sizes2 >> 4
    isz = sizes2 & 15 if ver in (1, 2) else 0
    if ver < 2:
        count = struct.unpack(">H", b[q:q + 2])[0]; q += 2
    else:
        count = struct.unpack(">I", b[q:q + 4])[0]; q += 4

    def shift(at, size):
        if size == 0:
            return
        v = int.from_bytes(b[at:at + size], "big")
        if v:
            b[at:at + size] = (v + grow).to_bytes(size, "big")

    for _ in range(count):
        q += 2 if ver < 2 else 4
        method = 0
        if ver in (1, 2):
            method = int.from_bytes(b[q:q + 2], "big") & 15; q += 2
        q += 2  # data reference index
        base_at = q; q += bsz
        ext = struct.unpack(">H", b[q:q + 2])[0]; q += 2
        base = int.from_bytes(b[base_at:base_at + bsz], "big") if bsz else 0
        if method == 0 and base:
            shift(base_at, bsz)
        for _ in range(ext):
            q += isz
            if method == 0 and not base:
                shift(q, osz)
            q += osz + lsz
    open(dst, "wb").write(b)


main()
