#!/usr/bin/env python3
"""Makes the pictures of the client's main window.

Writes into RES_FOLDER (the "res" folder beside the program), named after
their resource ids:

  bitmaps (.bmp)
    679  tab face (its size is the tab size)           53 x 33
  icons (.png)
    175  tray: signed in                               16 x 16
    165  tray: not connected
    154  tray: the flash's other picture (empty)
    680  friend list      800  business partners      686  organisation tree
    681  my groups        684  recent contacts        687  own details
    688  search           689  message history        690  system settings
    683  video meeting    692  system message         693  exit   (16 x 16)
    180  close prompt question mark                    32 x 32

and into IMAGE_FOLDER (the program folder's "Image"): the header badges
p.ico, E.ico and specialLogo.ico (28 x 28), the home button HomePage.ico and
SelHomePage.ico (38 x 38), the slide bar arrows ToJqUp.ico and ToJqDown.ico
(123 x 23) and the home page's tiles (50 x 50), each a PNG image.

Each glyph is a list of shapes in a unit square, drawn with 4 x 4 samples
per pixel.

Usage: make_main_window_images.py RES_FOLDER IMAGE_FOLDER
"""

import math
import os
import struct
import sys
import zlib


def replace(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def write_png(path, width, height, pixel):
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw += bytes(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    replace(path, png)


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


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(len(a)))


# ---- shapes: (kind, args..., paint) with paint True (ink) or False (hole) ----

def inside(shape, x, y):
    kind = shape[0]
    if kind == "circle":
        _, cx, cy, r = shape[:4]
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    if kind == "ring":
        _, cx, cy, r, w = shape[:5]
        d = math.hypot(x - cx, y - cy)
        return r - w / 2 <= d <= r + w / 2
    if kind == "ellipse":
        _, cx, cy, rx, ry = shape[:5]
        return ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1
    if kind == "rect":
        _, x0, y0, x1, y1, r = shape[:6]
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        dx = max(x0 + r - x, 0, x - (x1 - r))
        dy = max(y0 + r - y, 0, y - (y1 - r))
        return dx * dx + dy * dy <= r * r
    if kind == "line":
        _, x0, y0, x1, y1, w = shape[:6]
        vx, vy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((x - x0) * vx + (y - y0) * vy) / (vx * vx + vy * vy)))
        return math.hypot(x - (x0 + t * vx), y - (y0 + t * vy)) <= w / 2
    if kind == "poly":
        points = shape[1]
        hit = False
        for i in range(len(points)):
            (ax, ay), (bx, by) = points[i], points[i - 1]
            if (ay > y) != (by > y) and x < (bx - ax) * (y - ay) / (by - ay) + ax:
                hit = not hit
        return hit
    raise ValueError(kind)


def ink(*shape):
    return shape + (True,)


def hole(*shape):
    return shape + (False,)


def coverage(glyph, x, y):
    """1 when the last shape holding (x, y) paints ink, else 0."""
    value = 0
    for shape in glyph:
        if inside(shape, x, y):
            value = 1 if shape[-1] else 0
    return value


def render(width, height, colour_at, samples=4):
    """Supersampled picture: colour_at(u, v) answers an RGBA tuple for a
    point of the unit square."""
    pixels = {}
    for py in range(height):
        for px in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(samples):
                for sx in range(samples):
                    u = (px + (sx + 0.5) / samples) / width
                    v = (py + (sy + 0.5) / samples) / height
                    r, g, b, a = colour_at(u, v)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = samples * samples
            alpha = acc[3] / n
            if alpha > 0:
                colour = tuple(int(round(c / acc[3])) for c in acc[:3])
            else:
                colour = (0, 0, 0)
            pixels[(px, py)] = colour + (int(round(alpha)),)
    return width, height, lambda x, y: pixels[(x, y)]


# ---- glyphs -------------------------------------------------------------------

PERSON = [ink("circle", 0.5, 0.3, 0.19), ink("ellipse", 0.5, 1.02, 0.38, 0.4)]
PEOPLE = [ink("circle", 0.68, 0.3, 0.15), ink("ellipse", 0.68, 0.95, 0.3, 0.36),
          hole("circle", 0.38, 0.36, 0.22), hole("ellipse", 0.38, 1.05, 0.4, 0.42),
          ink("circle", 0.38, 0.36, 0.17), ink("ellipse", 0.38, 1.05, 0.34, 0.37)]
CLOCK = [ink("circle", 0.5, 0.5, 0.46), hole("circle", 0.5, 0.5, 0.36),
         ink("line", 0.5, 0.5, 0.5, 0.24, 0.1), ink("line", 0.5, 0.5, 0.7, 0.62, 0.1)]
TREE = [ink("rect", 0.32, 0.04, 0.68, 0.3, 0.05), ink("line", 0.5, 0.3, 0.5, 0.52, 0.08),
        ink("line", 0.2, 0.52, 0.8, 0.52, 0.08), ink("line", 0.2, 0.52, 0.2, 0.7, 0.08),
        ink("line", 0.8, 0.52, 0.8, 0.7, 0.08), ink("rect", 0.02, 0.68, 0.38, 0.94, 0.05),
        ink("rect", 0.62, 0.68, 0.98, 0.94, 0.05)]
BUILDING = [ink("rect", 0.16, 0.06, 0.84, 0.96, 0.04)] + [
    hole("rect", 0.26 + 0.18 * c, 0.16 + 0.18 * r, 0.38 + 0.18 * c, 0.28 + 0.18 * r, 0.0)
    for r in range(3) for c in range(3)] + [hole("rect", 0.42, 0.74, 0.58, 0.96, 0.0)]
BRIEFCASE = [ink("rect", 0.34, 0.12, 0.66, 0.34, 0.06), hole("rect", 0.42, 0.2, 0.58, 0.34, 0.0),
             ink("rect", 0.04, 0.3, 0.96, 0.88, 0.08), hole("line", 0.04, 0.54, 0.96, 0.54, 0.06),
             ink("rect", 0.44, 0.48, 0.56, 0.62, 0.02)]
IDCARD = [ink("rect", 0.02, 0.16, 0.98, 0.84, 0.08), hole("rect", 0.1, 0.24, 0.9, 0.76, 0.03),
          ink("circle", 0.3, 0.42, 0.1), ink("ellipse", 0.3, 0.7, 0.17, 0.12), hole("rect", 0.1, 0.7, 0.5, 0.76, 0),
          ink("line", 0.56, 0.38, 0.82, 0.38, 0.07), ink("line", 0.56, 0.52, 0.82, 0.52, 0.07),
          ink("line", 0.56, 0.64, 0.74, 0.64, 0.07)]
MAGNIFIER = [ink("circle", 0.42, 0.42, 0.36), hole("circle", 0.42, 0.42, 0.25),
             ink("line", 0.66, 0.66, 0.92, 0.92, 0.16)]
DOCUMENT = [ink("poly", [(0.14, 0.04), (0.66, 0.04), (0.86, 0.24), (0.86, 0.96), (0.14, 0.96)]),
            hole("poly", [(0.22, 0.12), (0.6, 0.12), (0.78, 0.3), (0.78, 0.88), (0.22, 0.88)]),
            ink("line", 0.32, 0.4, 0.68, 0.4, 0.07), ink("line", 0.32, 0.54, 0.68, 0.54, 0.07),
            ink("line", 0.32, 0.68, 0.58, 0.68, 0.07)]
GEAR = [ink("circle", 0.5, 0.5, 0.32)] + [
    ink("line", 0.5 + 0.2 * math.cos(a), 0.5 + 0.2 * math.sin(a), 0.5 + 0.42 * math.cos(a),
        0.5 + 0.42 * math.sin(a), 0.16) for a in [i * math.pi / 4 for i in range(8)]] + [
    hole("circle", 0.5, 0.5, 0.13)]
CAMERA = [ink("rect", 0.02, 0.26, 0.66, 0.76, 0.08), ink("poly", [(0.62, 0.51), (0.98, 0.28), (0.98, 0.74)]),
          hole("circle", 0.34, 0.51, 0.12), ink("circle", 0.34, 0.51, 0.06)]
ENVELOPE = [ink("rect", 0.04, 0.18, 0.96, 0.82, 0.06), hole("rect", 0.11, 0.25, 0.89, 0.75, 0.02),
            ink("line", 0.1, 0.24, 0.5, 0.56, 0.08), ink("line", 0.5, 0.56, 0.9, 0.24, 0.08)]
POWER = [ink("ring", 0.5, 0.55, 0.36, 0.12), hole("poly", [(0.5, 0.55), (0.2, 0.0), (0.8, 0.0)]),
         ink("line", 0.5, 0.08, 0.5, 0.5, 0.13)]
HOME = [ink("poly", [(0.5, 0.04), (0.98, 0.5), (0.84, 0.5), (0.84, 0.94), (0.16, 0.94), (0.16, 0.5),
                     (0.02, 0.5)]),
        hole("rect", 0.41, 0.62, 0.59, 0.94, 0.02)]
QUESTION = [ink("ring", 0.5, 0.33, 0.17, 0.1), hole("poly", [(0.5, 0.33), (0.18, 0.33), (0.18, 0.62), (0.5, 0.62)]),
            ink("line", 0.5, 0.5, 0.5, 0.64, 0.1), ink("circle", 0.5, 0.79, 0.065)]
LETTER_P = [ink("ring", 0.5, 0.38, 0.17, 0.11), hole("rect", 0.2, 0.2, 0.5, 0.6, 0),
            ink("line", 0.34, 0.22, 0.34, 0.8, 0.12), ink("line", 0.34, 0.22, 0.5, 0.22, 0.11),
            ink("line", 0.34, 0.55, 0.5, 0.55, 0.11)]
LETTER_E = [ink("line", 0.34, 0.22, 0.34, 0.78, 0.12), ink("line", 0.34, 0.22, 0.68, 0.22, 0.11),
            ink("line", 0.34, 0.5, 0.62, 0.5, 0.11), ink("line", 0.34, 0.78, 0.68, 0.78, 0.11)]
SPECIAL = [ink("line", 0.26, 0.3, 0.5, 0.74, 0.13), ink("line", 0.5, 0.74, 0.74, 0.3, 0.13),
           ink("circle", 0.5, 0.2, 0.07)]


def glyph_icon(glyph, colour, size, inset=0.06):
    """The glyph in `colour` on a transparent ground."""

    def at(u, v):
        g = (u - inset) / (1 - 2 * inset), (v - inset) / (1 - 2 * inset)
        if 0 <= g[0] <= 1 and 0 <= g[1] <= 1 and coverage(glyph, *g):
            return colour + (255,)
        return (0, 0, 0, 0)

    return render(size, size, at)


def tile_icon(glyph, top, bottom, size, glyph_colour=(255, 255, 255), inset=0.24, round_=True):
    """A rounded tile with a vertical gradient and the glyph on it."""

    def at(u, v):
        tile = ("rect", 0.02, 0.02, 0.98, 0.98, 0.2) if not round_ else ("circle", 0.5, 0.5, 0.48)
        if not inside(tile, u, v):
            return (0, 0, 0, 0)
        g = (u - inset) / (1 - 2 * inset), (v - inset) / (1 - 2 * inset)
        if 0 <= g[0] <= 1 and 0 <= g[1] <= 1 and coverage(glyph, *g):
            return glyph_colour + (255,)
        base = mix(top, bottom, v)
        # A soft gloss over the upper half.
        if v < 0.5:
            base = mix(base, (255, 255, 255), 0.18 * (1 - v * 2))
        return tuple(int(c) for c in base) + (255,)

    return render(size, size, at)


def square_tile(glyph, top, bottom, size=50):
    return tile_icon(glyph, top, bottom, size, inset=0.25, round_=False)


def arrow_band(up, width=123, height=23):
    """The slide bar's arrow: a chevron and two grip lines."""

    def at(u, v):
        x, y = u * width, v * height
        cx, cy = width / 2, height / 2
        d = 1 if up else -1
        for off in (-2.5, 2.5):
            yy = cy + off * d - d * 0.0
            # A chevron: |x - cx| maps to the arm height.
            arm = yy - d * (4 - abs(x - cx) * 0.8)
            if abs(x - cx) <= 5 and abs(y - arm) <= 0.9:
                return (181, 121, 25, 255)
        if abs(y - cy) <= 0.5 and (14 <= abs(x - cx) <= 40):
            return (214, 182, 120, 255)
        return (0, 0, 0, 0)

    return render(width, height, at)


def tab_face(width=53, height=33):
    def pixel(x, y):
        c = mix((250, 243, 226), (240, 224, 190), y / (height - 1))
        return tuple(int(v) for v in c) + (255,)

    return width, height, pixel


BLUE = (30, 105, 170)
ICONS = {
    175: tile_icon(PERSON, (70, 170, 240), (20, 110, 190), 16, inset=0.2),
    165: tile_icon(PERSON, (190, 190, 190), (130, 130, 130), 16, inset=0.2),
    154: (16, 16, lambda x, y: (0, 0, 0, 0)),
    680: glyph_icon(PERSON, (46, 139, 87), 16),
    800: glyph_icon(BRIEFCASE, (176, 108, 40), 16),
    686: glyph_icon(TREE, BLUE, 16),
    681: glyph_icon(PEOPLE, (214, 120, 30), 16),
    684: glyph_icon(CLOCK, (40, 120, 190), 16),
    687: glyph_icon(IDCARD, BLUE, 16),
    688: glyph_icon(MAGNIFIER, BLUE, 16),
    689: glyph_icon(DOCUMENT, BLUE, 16),
    690: glyph_icon(GEAR, BLUE, 16),
    683: glyph_icon(CAMERA, BLUE, 16),
    692: glyph_icon(ENVELOPE, BLUE, 16),
    693: glyph_icon(POWER, (190, 50, 40), 16),
    180: tile_icon(QUESTION, (90, 160, 230), (30, 100, 180), 32, inset=0.12),
}

PICTURES = {
    "p.ico": tile_icon(LETTER_P, (250, 200, 90), (220, 140, 20), 28, inset=0.12),
    "E.ico": tile_icon(LETTER_E, (120, 210, 130), (40, 150, 60), 28, inset=0.12),
    "specialLogo.ico": tile_icon(SPECIAL, (255, 255, 255), (225, 235, 245), 28, glyph_colour=(20, 110, 190),
                                 inset=0.12),
    "HomePage.ico": tile_icon(HOME, (120, 185, 240), (40, 120, 200), 38, inset=0.27),
    "SelHomePage.ico": tile_icon(HOME, (255, 200, 100), (235, 140, 30), 38, inset=0.27),
    "ToJqUp.ico": arrow_band(True),
    "ToJqDown.ico": arrow_band(False),
    "Recent.ico": square_tile(PERSON, (120, 200, 120), (40, 150, 70)),
    "BusToBus.ico": square_tile(BRIEFCASE, (240, 190, 100), (205, 130, 40)),
    "Loacl.ico": square_tile(TREE, (110, 180, 240), (40, 115, 200)),
    "Group.ico": square_tile(PEOPLE, (250, 170, 90), (225, 110, 40)),
    "Friend.ico": square_tile(CLOCK, (120, 200, 230), (40, 140, 190)),
    "manage.ico": square_tile(BUILDING, (150, 160, 230), (80, 90, 190)),
    "SelfInfo.ico": square_tile(IDCARD, (100, 200, 190), (30, 150, 140)),
    "Search.ico": square_tile(MAGNIFIER, (140, 190, 250), (60, 120, 220)),
    "MsgRecord.ico": square_tile(DOCUMENT, (250, 200, 110), (225, 150, 40)),
    "System.ico": square_tile(GEAR, (170, 180, 195), (100, 115, 135)),
    "Vedio.ico": square_tile(CAMERA, (240, 130, 130), (200, 60, 70)),
    "sendmsg.ico": square_tile(ENVELOPE, (110, 200, 160), (30, 150, 100)),
    "Exit.ico": square_tile(POWER, (240, 120, 100), (200, 55, 45)),
}


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    res, image = argv[1], argv[2]
    os.makedirs(res, exist_ok=True)
    os.makedirs(image, exist_ok=True)
    write_bmp(os.path.join(res, "679.bmp"), *tab_face())
    for resource_id, (width, height, pixel) in ICONS.items():
        write_png(os.path.join(res, "%d.png" % resource_id), width, height, pixel)
    for name, (width, height, pixel) in PICTURES.items():
        write_png(os.path.join(image, name), width, height, pixel)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
