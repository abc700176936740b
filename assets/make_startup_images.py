#!/usr/bin/env python3
"""Makes the pictures of the client's start-up windows.

Writes into RES_FOLDER (the "res" folder beside the program), named after
their resource ids:

  bitmaps (.bmp)
    177  about box picture                         378 x 65
    179  splash window picture                     348 x 194
    240  waiting window, Cancel, normal           124 x 34
    241  waiting window, Cancel, hover and pressed
    364  login dialog, drop-down arrow, normal      16 x 16
    365  login dialog, drop-down arrow, hover and pressed
    671  login dialog, sign-in button, normal      120 x 32
    804  login dialog, sign-in button, hover
    673  login dialog, sign-in button, pressed
    696  OK button, normal                          69 x 23
    697  OK button, hover and pressed
    698  Cancel button, normal                      69 x 23
    699  Cancel button, hover and pressed
  icons (.png)
    153  login dialog window icon                   32 x 32
    677  status box arrow                            9 x 8
    672  status online, 676 busy, 675 away, 674 invisible   14 x 16

and into IMAGE_FOLDER (the program folder's "Image"): default.ico (the
default picture, 105 x 99), VantreLogo2.ico (40 x 40) and mivo2013.ico (the
product logo, 80 x 19: the product's name, white, for the caption bands),
each a PNG image.

Buttons carry no caption: the button draws its own text over the picture.

Usage: make_startup_images.py RES_FOLDER IMAGE_FOLDER
"""

import os
import struct
import sys
import zlib


def write_bmp(path, width, height, pixel):
    row_size = (width * 3 + 3) & ~3
    image = bytearray()
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)[:3]
            row += bytes((b, g, r))
        row += b"\0" * (row_size - len(row))
        image += row
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(image), 0, 0, 14 + 40)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(image), 2835, 2835, 0, 0)
    replace(path, header + info + image)


def write_png(path, width, height, pixel):
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            p = pixel(x, y)
            raw += bytes(p if len(p) == 4 else p + (255,))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    replace(path, png)


def replace(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def button(top, bottom, border, width, height):
    def pixel(x, y):
        if (x in (0, width - 1)) and (y in (0, height - 1)):
            return (255, 255, 255)
        if x in (0, width - 1) or y in (0, height - 1):
            return border
        return mix(top, bottom, (y - 1) / max(1, height - 3))
    return width, height, pixel


def arrow(face, width=16, height=16):
    def pixel(x, y):
        cx, top = width / 2 - 0.5, height / 2 - 2
        if 0 <= y - top <= 3 and abs(x - cx) <= 3 - (y - top):
            return (60, 90, 120)
        return face
    return width, height, pixel


def band(width, height, top, bottom, mark):
    def pixel(x, y):
        colour = mix(top, bottom, y / (height - 1))
        if (x - width * 0.82) ** 2 + (y - height * 0.45) ** 2 < (height * 0.28) ** 2:
            return mix(colour, mark, 0.6)
        return colour
    return width, height, pixel


def dot(colour, width=14, height=16):
    def pixel(x, y):
        d = ((x - 6.5) ** 2 + (y - 8.5) ** 2) ** 0.5
        if d <= 5.5:
            return mix((255, 255, 255), colour, min(1.0, d / 3.0)) + (255,)
        return (0, 0, 0, 0)
    return width, height, pixel


def person(width, height):
    def pixel(x, y):
        head = ((x - width / 2) ** 2 + (y - height * 0.36) ** 2) ** 0.5 < height * 0.2
        body = ((x - width / 2) / (width * 0.38)) ** 2 + ((y - height * 0.98) / (height * 0.38)) ** 2 < 1
        if head or body:
            return (140, 190, 220, 255)
        if x in (0, width - 1) or y in (0, height - 1):
            return (178, 179, 183, 255)
        return (240, 248, 252, 255)
    return width, height, pixel


# A 5 x 7 pixel face for the product name: a row per string, "#" lit.
GLYPHS = {
    "V": ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "M": ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    "a": [".....", ".....", ".###.", "....#", ".####", "#...#", ".####"],
    "e": [".....", ".....", ".###.", "#...#", "#####", "#....", ".###."],
    "i": ["..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."],
    "n": [".....", ".....", "#.##.", "##..#", "#...#", "#...#", "#...#"],
    "o": [".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."],
    "r": [".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."],
    "t": [".#...", ".#...", "###..", ".#...", ".#...", ".#..#", "..##."],
    "v": [".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
}


def logo(width, height, colour, text="VantreMivo", left=10):
    """The product's name in white on clear, with a soft shadow, so that it
    reads on the dark caption bands it is drawn on."""
    top = (height - 7) // 2
    lit = set()
    x0 = left
    for ch in text:
        rows = GLYPHS[ch]
        for gy, row in enumerate(rows):
            for gx, cell in enumerate(row):
                if cell == "#":
                    lit.add((x0 + gx, top + gy))
        x0 += 6

    def pixel(x, y):
        if (x, y) in lit:
            return colour + (255,)
        if (x - 1, y - 1) in lit:
            return (20, 60, 100, 160)
        return (0, 0, 0, 0)
    return width, height, pixel


BITMAPS = {
    177: band(378, 65, (19, 111, 171), (137, 211, 246), (255, 255, 255)),
    179: band(348, 194, (231, 249, 255), (137, 211, 246), (19, 111, 171)),
    240: button((250, 252, 254), (214, 230, 246), (126, 157, 189), 124, 34),
    241: button((255, 248, 226), (250, 219, 140), (214, 160, 60), 124, 34),
    364: arrow((255, 255, 255)),
    365: arrow((221, 238, 250)),
    671: button((99, 190, 245), (33, 135, 205), (24, 100, 160), 120, 32),
    804: button((130, 210, 250), (50, 155, 220), (24, 100, 160), 120, 32),
    673: button((33, 135, 205), (99, 190, 245), (24, 100, 160), 120, 32),
    696: button((250, 252, 254), (214, 230, 246), (126, 157, 189), 69, 23),
    697: button((255, 248, 226), (250, 219, 140), (214, 160, 60), 69, 23),
    698: button((252, 252, 252), (226, 226, 226), (150, 150, 150), 69, 23),
    699: button((255, 248, 226), (250, 219, 140), (214, 160, 60), 69, 23),
}

ICONS = {
    153: person(32, 32),
    677: (9, 8, lambda x, y: (60, 90, 120, 255) if y >= 2 and abs(x - 4) <= 5 - y else (0, 0, 0, 0)),
    672: dot((40, 170, 60)),
    676: dot((210, 50, 40)),
    675: dot((230, 170, 30)),
    674: dot((150, 150, 150)),
}

PICTURES = {
    "default.ico": person(105, 99),
    "VantreLogo2.ico": person(40, 40),
    "mivo2013.ico": logo(80, 19, (255, 255, 255)),
}


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    res, image = argv[1], argv[2]
    os.makedirs(res, exist_ok=True)
    os.makedirs(image, exist_ok=True)
    for resource_id, (width, height, pixel) in BITMAPS.items():
        write_bmp(os.path.join(res, "%d.bmp" % resource_id), width, height, pixel)
    for resource_id, (width, height, pixel) in ICONS.items():
        write_png(os.path.join(res, "%d.png" % resource_id), width, height, pixel)
    for name, (width, height, pixel) in PICTURES.items():
        write_png(os.path.join(image, name), width, height, pixel)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
