#!/usr/bin/env python3
"""Makes the program's bitmap resources.

Writes 24-bit BMP files named after their resource ids into the given
folder (the "res" folder beside the program):

  1076  change-group dialog, OK button, normal           67 x 23
  1077  change-group dialog, OK button, hover and pressed
  1078  change-group dialog, Cancel button, normal
  1079  change-group dialog, Cancel button, hover and pressed

The buttons carry no caption: the button draws its own text over the picture.

Usage: make_images.py OUTPUT_FOLDER
"""

import os
import struct
import sys


def write_bmp(path, width, height, pixel):
    """Writes a bottom-up 24-bit BMP; pixel(x, y) answers (r, g, b)."""
    row_size = (width * 3 + 3) & ~3
    image = bytearray()
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += b"\0" * (row_size - len(row))
        image += row
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(image), 0, 0, 14 + 40)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(image), 2835, 2835, 0, 0)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(header + info + image)
    os.replace(tmp, path)


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def button(top, bottom, border, width=67, height=23):
    """A button face: a vertical gradient inside a one-pixel border with
    cut corners."""

    def pixel(x, y):
        corner = (x in (0, width - 1)) and (y in (0, height - 1))
        if corner:
            return (255, 255, 255)
        if x in (0, width - 1) or y in (0, height - 1):
            return border
        if y == 1:
            return (255, 255, 255)
        return mix(top, bottom, (y - 1) / (height - 3))

    return width, height, pixel


IMAGES = {
    1076: button((250, 252, 254), (214, 230, 246), (126, 157, 189)),
    1077: button((255, 248, 226), (250, 219, 140), (214, 160, 60)),
    1078: button((252, 252, 252), (226, 226, 226), (150, 150, 150)),
    1079: button((255, 248, 226), (250, 219, 140), (214, 160, 60)),
}


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    folder = argv[1]
    os.makedirs(folder, exist_ok=True)
    for resource_id, (width, height, pixel) in IMAGES.items():
        write_bmp(os.path.join(folder, "%d.bmp" % resource_id), width, height, pixel)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
