#!/usr/bin/env python3
"""Draws orvanta.png, the application's 32 x 32 icon in the 16 classic VGA colours:
a page of text under a magnifying glass. Run it from this folder to regenerate the picture."""
import struct
import zlib

VGA = [0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
       0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF]
BLACK, NAVY, TEAL, OLIVE, SILVER, GREY, BLUE, AQUA, YELLOW, WHITE = 0, 1, 3, 6, 7, 8, 9, 11, 14, 15
CLEAR = 16  # the one extra palette entry: transparent
SIZE = 32

pixels = [[CLEAR] * SIZE for _ in range(SIZE)]


def put(x, y, colour):
    if 0 <= x < SIZE and 0 <= y < SIZE:
        pixels[y][x] = colour


# The page: white with a black outline and a folded top-right corner.
LEFT, TOP, RIGHT, BOTTOM, FOLD = 3, 1, 22, 30, 6
for y in range(TOP, BOTTOM + 1):
    for x in range(LEFT, RIGHT + 1):
        if x - (RIGHT - FOLD) > y - TOP:  # cut away by the fold
            continue
        edge = x in (LEFT, RIGHT) or y in (TOP, BOTTOM) or x - (RIGHT - FOLD) == y - TOP
        put(x, y, BLACK if edge else WHITE)
for y in range(TOP, TOP + FOLD + 1):  # the folded-over flap
    for x in range(RIGHT - FOLD, RIGHT + 1):
        if x - (RIGHT - FOLD) <= y - TOP and (x == RIGHT - FOLD or y == TOP + FOLD):
            put(x, y, BLACK)
        elif x - (RIGHT - FOLD) < y - TOP:
            put(x, y, SILVER)

# Lines of text.
for y, length in [(5, 9), (8, 11), (11, 14), (14, 10), (17, 14), (20, 12), (23, 14), (26, 8)]:
    for x in range(LEFT + 3, LEFT + 3 + length):
        if pixels[y][x] == WHITE:
            put(x, y, NAVY)

# The magnifying glass: a dark ring with a light-blue lens and a highlight, and a handle.
CX, CY = 17.5, 16.5
for y in range(SIZE):
    for x in range(SIZE):
        d = ((x - CX) ** 2 + (y - CY) ** 2) ** 0.5
        if d <= 5.6:
            put(x, y, AQUA if pixels[y][x] in (WHITE, CLEAR, SILVER) else TEAL)
        elif d <= 7.9:
            put(x, y, BLACK if d > 6.8 else GREY)
for x, y in [(14, 13), (15, 13), (14, 14), (13, 15), (13, 16)]:
    put(x, y, WHITE)
# The handle: a bar from the ring down to the bottom-right corner, outlined in black.
(AX, AY), (BX, BY) = (22.0, 21.0), (28.2, 27.2)
for y in range(SIZE):
    for x in range(SIZE):
        t = ((x - AX) * (BX - AX) + (y - AY) * (BY - AY)) / ((BX - AX) ** 2 + (BY - AY) ** 2)
        if t < 0:
            continue
        nx, ny = AX + min(t, 1.0) * (BX - AX), AY + min(t, 1.0) * (BY - AY)
        d = ((x - nx) ** 2 + (y - ny) ** 2) ** 0.5
        if d <= 0.8:
            put(x, y, YELLOW)
        elif d <= 1.6:
            put(x, y, OLIVE)
        elif d <= 2.4 and pixels[y][x] != GREY:
            put(x, y, BLACK)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


palette = b"".join(struct.pack(">I", c)[1:] for c in VGA) + b"\0\0\0"
alpha = b"\xff" * 16 + b"\0"
raw = b"".join(b"\0" + bytes(row) for row in pixels)
png = (b"\x89PNG\r\n\x1a\n"
       + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 3, 0, 0, 0))
       + chunk(b"PLTE", palette) + chunk(b"tRNS", alpha)
       + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
with open("orvanta.png", "wb") as out:
    out.write(png)
