#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws orvanta.png, the application's 32 x 32 icon in the 16 classic VGA colours:
a page of text under a magnifying glass; then the same design as a vector drawing,
icons/orvanta.svg, and from it (with rsvg-convert) the theme's other sizes, icons/orvanta-N.png.
Run it from this folder to regenerate the pictures."""
import os
import shutil
import struct
import subprocess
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


# The same design as a drawing on a 32 x 32 grid: pixel (x, y) of the picture above covers the
# square from (x, y) to (x + 1, y + 1), so a one-pixel outline runs along the half-pixel lines.
def hex_colour(index):
    return "#%06X" % VGA[index]


LINES = [(5, 9), (8, 11), (11, 14), (14, 10), (17, 14), (20, 12), (23, 14), (26, 8)]
lines_navy = "".join('<rect x="%d" y="%d" width="%d" height="1"/>' % (LEFT + 3, y, n)
                     for y, n in LINES)
R, T, F = RIGHT + 0.5, TOP + 0.5, FOLD
svg = f"""<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 32 32">
  <title>Orvanta</title>
  <defs>
    <clipPath id="lens"><circle cx="{CX + 0.5}" cy="{CY + 0.5}" r="6"/></clipPath>
    <clipPath id="page"><path d="M{LEFT + 0.5},{T} H{R - F} L{R},{T + F} V{BOTTOM + 0.5} H{LEFT + 0.5} Z"/></clipPath>
  </defs>
  <path d="M{LEFT + 0.5},{T} H{R - F} L{R},{T + F} V{BOTTOM + 0.5} H{LEFT + 0.5} Z"
        fill="{hex_colour(WHITE)}" stroke="{hex_colour(BLACK)}" stroke-width="1" stroke-linejoin="miter"/>
  <path d="M{R - F},{T} V{T + F} H{R} Z" fill="{hex_colour(SILVER)}" stroke="{hex_colour(BLACK)}"
        stroke-width="1" stroke-linejoin="round"/>
  <g fill="{hex_colour(NAVY)}" clip-path="url(#page)">{lines_navy}</g>
  <line x1="{AX + 0.5}" y1="{AY + 0.5}" x2="{BX + 0.5}" y2="{BY + 0.5}" stroke="{hex_colour(BLACK)}"
        stroke-width="4.4" stroke-linecap="round"/>
  <line x1="{AX + 0.5}" y1="{AY + 0.5}" x2="{BX + 0.5}" y2="{BY + 0.5}" stroke="{hex_colour(OLIVE)}"
        stroke-width="2.8" stroke-linecap="round"/>
  <line x1="{AX + 0.5}" y1="{AY + 0.5}" x2="{BX + 0.5}" y2="{BY + 0.5}" stroke="{hex_colour(YELLOW)}"
        stroke-width="1.2" stroke-linecap="round"/>
  <circle cx="{CX + 0.5}" cy="{CY + 0.5}" r="7.35" fill="{hex_colour(GREY)}" stroke="{hex_colour(BLACK)}"
          stroke-width="1.1"/>
  <g clip-path="url(#lens)">
    <rect x="0" y="0" width="32" height="32" fill="{hex_colour(AQUA)}"/>
    <g fill="{hex_colour(TEAL)}" clip-path="url(#page)">{lines_navy}</g>
  </g>
  <path d="M13.9,17.3 A4.3,4.3 0 0 1 16.3,13.4" fill="none" stroke="{hex_colour(WHITE)}"
        stroke-width="1.1" stroke-linecap="round"/>
</svg>
"""
os.makedirs("icons", exist_ok=True)
with open("icons/orvanta.svg", "w") as out:
    out.write(svg)

if shutil.which("rsvg-convert"):
    for size in (16, 48, 64, 128, 256):
        subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size), "-o",
                        "icons/orvanta-%d.png" % size, "icons/orvanta.svg"], check=True)
else:
    print("rsvg-convert not found (Debian: librsvg2-bin): icons/orvanta-N.png not redrawn")
