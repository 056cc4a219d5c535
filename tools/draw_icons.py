#!/usr/bin/env python3
"""Draws the program's icons: a teal-green rounded square with a white map pin.

Writes the bundle icons (PNG files and a seven-image .ico) and the 16 x 16 window icon as raw
top-down RGBA. With --check it draws everything in memory and compares the pixels with the
files already in the tree, so the committed files cannot drift from this drawing.

Standard library only, so the build machine needs nothing extra.
"""

import argparse
import math
import os
import struct
import sys
import zlib

TOP = (0x45, 0xB1, 0x8D)     # gradient colour at the top edge
BOTTOM = (0x0B, 0x37, 0x2A)  # gradient colour at the bottom edge
PIN = (0xFF, 0xFF, 0xFF)
DOT = (0x2F, 0xB5, 0x7C)     # the green dot in the pin's head

CORNER = 0.19      # corner radius, as a fraction of the side
HEAD_C = (0.5, 0.41)
HEAD_R = 0.215
TIP_Y = 0.83
DOT_R = 0.09

ICO_SIZES = (16, 24, 32, 48, 64, 128, 256)
PNG_FILES = (("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256), ("icon.png", 512))


def inside_square(x, y):
    r = CORNER
    cx = min(max(x, r), 1 - r)
    cy = min(max(y, r), 1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and 0 <= x <= 1 and 0 <= y <= 1


# The pin is its round head plus the cone from the tip to the head's tangent points.
_D = TIP_Y - HEAD_C[1]
_SIN = HEAD_R / _D
_COS = math.sqrt(1 - _SIN * _SIN)
_CONE_LEN = (_D * _D - HEAD_R * HEAD_R) / _D  # axial length from the tip to the tangent points


def inside_pin(x, y):
    dx, dy = x - HEAD_C[0], y - HEAD_C[1]
    if dx * dx + dy * dy <= HEAD_R * HEAD_R:
        return True
    ax = TIP_Y - y  # distance above the tip, along the pin's axis
    if ax < 0 or ax > _CONE_LEN:
        return False
    return abs(x - HEAD_C[0]) <= ax * _SIN / _COS


def inside_dot(x, y):
    dx, dy = x - HEAD_C[0], y - HEAD_C[1]
    return dx * dx + dy * dy <= DOT_R * DOT_R


def colour_at(x, y):
    if not inside_square(x, y):
        return None
    if inside_dot(x, y):
        return DOT
    if inside_pin(x, y):
        return PIN
    t = min(max(y, 0.0), 1.0)
    return tuple(TOP[i] + (BOTTOM[i] - TOP[i]) * t for i in range(3))


def render(size):
    """Top-down RGBA bytes of the icon at `size` pixels, supersampled."""
    n = 8 if size <= 64 else (4 if size <= 256 else 3)
    out = bytearray()
    step = 1.0 / (size * n)
    for py in range(size):
        for px in range(size):
            acc = [0.0, 0.0, 0.0]
            cover = 0
            for sy in range(n):
                y = (py * n + sy + 0.5) * step
                for sx in range(n):
                    c = colour_at((px * n + sx + 0.5) * step, y)
                    if c is not None:
                        cover += 1
                        acc[0] += c[0]
                        acc[1] += c[1]
                        acc[2] += c[2]
            if cover == 0:
                out += b"\0\0\0\0"
            else:
                out += bytes(int(round(a / cover)) for a in acc)
                out.append(int(round(255 * cover / (n * n))))
    return bytes(out)


def png_bytes(width, height, rgba):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    stride = width * 4
    raw = b"".join(b"\0" + rgba[y * stride:(y + 1) * stride] for y in range(height))
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def png_pixels(data):
    """Size and RGBA of a PNG this script wrote (8-bit RGBA, no interlace, any filter)."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, ctype = struct.unpack(">IIBB", body[:10])
            assert (depth, ctype) == (8, 6), "unexpected PNG format"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 4
    out, prev = bytearray(), bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out += line
        prev = line
    return width, bytes(out)


def bmp_entry(size, rgba):
    """An .ico image as a 32-bit bottom-up bitmap with its transparency mask."""
    mask_stride = ((size + 31) // 32) * 4
    pixels = bytearray()
    mask = bytearray()
    for y in reversed(range(size)):
        bits = bytearray(mask_stride)
        for x in range(size):
            r, g, b, a = rgba[(y * size + x) * 4:(y * size + x) * 4 + 4]
            pixels += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask),
                         0, 0, 0, 0)
    return header + bytes(pixels) + bytes(mask)


def ico_bytes(images):
    """`images`: (size, rgba) pairs; 256 is stored as PNG, the rest as bitmaps."""
    blobs = [png_bytes(s, s, px) if s >= 256 else bmp_entry(s, px) for s, px in images]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for (size, _), blob in zip(images, blobs):
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    return out + b"".join(blobs)


def ico_pixels(data):
    """(size, top-down RGBA) of every image of an .ico this script wrote."""
    _, kind, count = struct.unpack("<HHH", data[:6])
    assert kind == 1, "not an icon file"
    out = []
    for i in range(count):
        w, _, _, _, _, bits, length, offset = struct.unpack("<BBBBHHII", data[6 + 16 * i:22 + 16 * i])
        blob = data[offset:offset + length]
        if blob[:8] == b"\x89PNG\r\n\x1a\n":
            out.append(png_pixels(blob))
            continue
        size = w or 256
        px = blob[40:40 + size * size * 4]
        rows = []
        for y in range(size):
            row = bytearray()
            for x in range(size):
                b, g, r, a = px[(y * size + x) * 4:(y * size + x) * 4 + 4]
                row += bytes((r, g, b, a))
            rows.append(bytes(row))
        out.append((size, b"".join(reversed(rows))))
    return out


def draw_all():
    sizes = sorted(set(ICO_SIZES) | {s for _, s in PNG_FILES})
    return {s: render(s) for s in sizes}


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--icons", required=True, help="the desktop-icons folder")
    ap.add_argument("--window-icon", required=True, help="raw 16 x 16 RGBA output")
    ap.add_argument("--check", action="store_true", help="compare with the files instead")
    args = ap.parse_args()

    drawn = draw_all()
    ico_images = [(s, drawn[s]) for s in ICO_SIZES]
    if args.check:
        faults = []
        for name, size in PNG_FILES:
            with open(os.path.join(args.icons, name), "rb") as f:
                if png_pixels(f.read()) != (size, drawn[size]):
                    faults.append(name)
        with open(os.path.join(args.icons, "icon.ico"), "rb") as f:
            if ico_pixels(f.read()) != ico_images:
                faults.append("icon.ico")
        with open(args.window_icon, "rb") as f:
            if f.read() != drawn[16]:
                faults.append(args.window_icon)
        if faults:
            print("icons differ from the drawing: " + ", ".join(faults), file=sys.stderr)
            return 1
        print("icons match the drawing")
        return 0

    os.makedirs(args.icons, exist_ok=True)
    for name, size in PNG_FILES:
        with open(os.path.join(args.icons, name), "wb") as f:
            f.write(png_bytes(size, size, drawn[size]))
    with open(os.path.join(args.icons, "icon.ico"), "wb") as f:
        f.write(ico_bytes(ico_images))
    with open(args.window_icon, "wb") as f:
        f.write(drawn[16])
    return 0


if __name__ == "__main__":
    sys.exit(main())
