#!/usr/bin/env python3
# Source pictures and expected pixels for the format test files.
#   pixels.py source NAME        writes the named source picture (PPM/PAM)
#   pixels.py expect IN OUT      IN: PAM/PPM from a reference decoder (8 or
#                                16 bits, with or without alpha); OUT: 8-bit
#                                RGB PAM, alpha composited on black
#   pixels.py turn IN OUT ROT MIRROR   IN turned ROT x 90 degrees
#                                anticlockwise, then mirrored (MIRROR 0:
#                                left-right, 1: top-bottom, -1: none)
import sys

W, H = 64, 48


def quadrant(x, y):
    # Four colours, a gradient band and a marker: any turn or mirror shows.
    if 20 <= y < 28:
        v = x * 4
        return (v, 255 - v, (x * 7) & 255)
    if x < 8 and y < 8:
        return (255, 255, 0)
    top, left = y < H // 2, x < W // 2
    return {(True, True): (220, 30, 30), (True, False): (30, 200, 40),
            (False, True): (40, 60, 230), (False, False): (235, 235, 235)}[(top, left)]


def write_pam(path, w, h, depth, maxval, data):
    kind = {1: "GRAYSCALE", 2: "GRAYSCALE_ALPHA", 3: "RGB", 4: "RGB_ALPHA"}[depth]
    with open(path, "wb") as f:
        f.write(("P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %d\nTUPLTYPE %s\nENDHDR\n"
                 % (w, h, depth, maxval, kind)).encode())
        if maxval > 255:
            f.write(b"".join(v.to_bytes(2, "big") for v in data))
        else:
            f.write(bytes(data))


def read_pnm(path):
    b = open(path, "rb").read()
    if b[:2] == b"P7":
        end = b.index(b"ENDHDR\n")
        head = b[3:end].decode().split()
        kv = {head[i]: head[i + 1] for i in range(0, len(head) - 1, 2) if head[i] != "TUPLTYPE"}
        w, h, d, m = int(kv["WIDTH"]), int(kv["HEIGHT"]), int(kv["DEPTH"]), int(kv["MAXVAL"])
        off = end + 7
    else:  # P5 / P6
        d = 1 if b[:2] == b"P5" else 3
        fields, p = [], 2
        while len(fields) < 3:
            while b[p:p + 1].isspace():
                p += 1
            if b[p:p + 1] == b"#":
                while b[p:p + 1] != b"\n":
                    p += 1
                continue
            s = p
            while not b[p:p + 1].isspace():
                p += 1
            fields.append(int(b[s:p]))
        w, h, m = fields
        off = p + 1
    n = w * h * d
    if m > 255:
        data = [int.from_bytes(b[off + 2 * i:off + 2 * i + 2], "big") for i in range(n)]
    else:
        data = list(b[off:off + n])
    return w, h, d, m, data


def source(name):
    px = []
    if name in ("rgb8.ppm", "rgba8.pam", "binary.pam"):
        for y in range(H):
            for x in range(W):
                r, g, b = quadrant(x, y)
                if name == "rgb8.ppm":
                    px += [r, g, b]
                elif name == "rgba8.pam":
                    px += [r, g, b, min(255, (x * 255) // (W - 1) if y >= 8 else 0)]
                else:
                    px += [r, g, b, 0 if (x // 8 + y // 8) % 3 == 0 else 255]
        depth = 3 if name.endswith("ppm") else 4
        write_pam(name, W, H, depth, 255, px)
    elif name in ("rgb16.pam", "rgba16.pam"):
        for y in range(H):
            for x in range(W):
                r, g, b = quadrant(x, y)
                # Low bytes that differ from the high ones: the rounding shows.
                c = [r * 256 + (x * 37 + y * 11) % 256, g * 256 + (x * 5) % 256, b * 256 + (y * 41) % 256]
                if name == "rgba16.pam":
                    c.append(min(65535, (x * 65535) // (W - 1) + y * 3))
                px += c
        write_pam(name, W, H, 3 if name == "rgb16.pam" else 4, 65535, px)
    elif name == "grey.pam":
        for y in range(H):
            for x in range(W):
                px.append(((x // 4) * 17) & 255 if y < H // 2 else (y * 5) & 255)
        write_pam(name, W, H, 1, 255, px)
    elif name == "frame2.ppm":
        for y in range(H):
            for x in range(W):
                px += [255 - v for v in quadrant(x, y)]
        write_pam(name, W, H, 3, 255, px)
    else:
        raise SystemExit("unknown source " + name)


def on_black(c, a, m):
    # c * a / m^2 of 255, rounded to nearest
    den = m * m
    return (c * a * 255 + den // 2) // den


def expect(src, dst):
    w, h, d, m, data = read_pnm(src)
    out = []
    for i in range(w * h):
        p = data[i * d:(i + 1) * d]
        if d == 1:
            rgb, a = [p[0]] * 3, m
        elif d == 2:
            rgb, a = [p[0]] * 3, p[1]
        elif d == 3:
            rgb, a = p, m
        else:
            rgb, a = p[:3], p[3]
        out += [on_black(c, a, m) for c in rgb]
    write_pam(dst, w, h, 3, 255, out)


def turn(src, dst, rot, mirror):
    w, h, d, m, data = read_pnm(src)
    px = [data[i * d:(i + 1) * d] for i in range(w * h)]
    grid = [px[y * w:(y + 1) * w] for y in range(h)]
    for _ in range(rot % 4):  # anticlockwise
        grid = [list(r) for r in zip(*grid)][::-1]
    if mirror == 0:
        grid = [r[::-1] for r in grid]
    elif mirror == 1:
        grid = grid[::-1]
    oh, ow = len(grid), len(grid[0])
    write_pam(dst, ow, oh, d, m, [v for r in grid for p in r for v in p])


if __name__ == "__main__":
    if sys.argv[1] == "source":
        source(sys.argv[2])
    elif sys.argv[1] == "expect":
        expect(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "turn":
        turn(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]))
