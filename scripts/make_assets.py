#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws Tessaly's bundled images with the standard library only.

Writes, next to this script's parent directory:
  assets/logo.png     128 x 128 badge logo (shown while nobody is logged in)
  assets/avatar.png   100 x 100 neutral avatar of a message without an author
  assets/loading.gif  animated loading ring shown during a harvest
  assets/icon.ico     window icon: a 32 x 32 bitmap entry and a 256 x 256 PNG entry
  data/icons/hicolor/<N>x<N>/apps/<APP_ID>.png   installed icons, 16 to 256 px
  data/icons/hicolor/scalable/apps/<APP_ID>.svg  the same badge as vector shapes

Run it again after changing a drawing; the output is deterministic.
"""
import math
import os
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ASSETS = os.path.join(ROOT, "assets")
HICOLOR = os.path.join(ROOT, "data", "icons", "hicolor")
# TESSALY_APP_ID in CMakeLists.txt: the installed icons are named after it.
APP_ID = "io.github.tessaly.Tessaly"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)

TEAL = (0, 137, 123)
TEAL_LIGHT = (77, 182, 172)
WHITE = (255, 255, 255)
AMBER = (255, 193, 7)


# ---------------------------------------------------------------- drawing ---

def render(size, shade, samples=4):
    """Anti-aliased RGBA raster. shade(x, y) returns (r, g, b, a) or None for
    a point in the unit square [0, 1) x [0, 1)."""
    pixels = []
    n = samples * samples
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) / size
                    y = (py + (sy + 0.5) / samples) / size
                    c = shade(x, y)
                    if c is None:
                        continue
                    a = c[3] / 255.0
                    acc[0] += c[0] * a
                    acc[1] += c[1] * a
                    acc[2] += c[2] * a
                    acc[3] += a
            alpha = acc[3] / n
            if acc[3] > 0:
                rgb = [int(round(acc[i] / acc[3])) for i in range(3)]
            else:
                rgb = [0, 0, 0]
            row.append((rgb[0], rgb[1], rgb[2], int(round(alpha * 255))))
        pixels.append(row)
    return pixels


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def in_round_rect(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


# The badge's shapes, shared by the raster shade and the SVG.
DISC_RADIUS = 0.48
T_BAR = (0.24, 0.27, 0.76, 0.39)
T_STEM = (0.44, 0.30, 0.56, 0.78)
T_CORNER = 0.05
STAR_CENTRE = (0.70, 0.66)
RING = (0.43, 0.45)


def logo_shade(x, y):
    """A teal disc with a white "T" whose bar is a folded ribbon and a small
    amber star: the Tessaly badge."""
    dx, dy = x - 0.5, y - 0.5
    d = math.hypot(dx, dy)
    if d > DISC_RADIUS:
        return None
    base = mix(TEAL_LIGHT, TEAL, min(1.0, max(0.0, (x + y) / 1.6)))
    colour = base
    # The letter: bar and stem.
    if in_round_rect(x, y, *T_BAR, T_CORNER) or in_round_rect(x, y, *T_STEM, T_CORNER):
        colour = WHITE
    # A star in the upper right.
    sx, sy = x - STAR_CENTRE[0], y - STAR_CENTRE[1]
    if math.hypot(sx, sy) < star_radius(math.atan2(sy, sx)):
        colour = AMBER
    # A thin light ring near the rim.
    if RING[0] < d < RING[1]:
        colour = mix(colour, WHITE, 0.35)
    return colour + (255,)


AVATAR_GREY = (207, 216, 220)  # the colours of the default inline placeholder


def avatar_shade(x, y):
    """A grey disc with a white head-and-shoulders silhouette."""
    if math.hypot(x - 0.5, y - 0.5) > 0.5:
        return None
    head = math.hypot(x - 0.5, y - 0.38) <= 0.18
    shoulders = ((x - 0.5) / 0.32) ** 2 + ((y - 0.92) / 0.32) ** 2 <= 1
    return (WHITE if head or shoulders else AVATAR_GREY) + (255,)


def star_radius(angle):
    return 0.035 + 0.045 * (0.5 + 0.5 * math.cos(5 * (angle + math.pi / 2)))


def logo_svg(points=120):
    """The badge of logo_shade as an SVG document of 256 x 256 units."""
    k = 256

    def n(v):
        return f"{v * k:.2f}".rstrip("0").rstrip(".")

    def rect(box):
        x0, y0, x1, y1 = box
        return (f'<rect x="{n(x0)}" y="{n(y0)}" width="{n(x1 - x0)}" height="{n(y1 - y0)}" '
                f'rx="{n(T_CORNER)}" fill="#ffffff"/>')

    star = []
    for i in range(points):
        a = 2 * math.pi * i / points
        r = star_radius(a)
        star.append(f"{n(STAR_CENTRE[0] + r * math.cos(a))},{n(STAR_CENTRE[1] + r * math.sin(a))}")

    def hexa(rgb):
        return "#%02x%02x%02x" % rgb

    # logo_shade mixes light to dark teal along x + y from 0 to 1.6.
    return "\n".join([
        '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">',
        '  <defs>',
        f'    <linearGradient id="teal" gradientUnits="userSpaceOnUse" x1="0" y1="0" x2="{n(0.8)}" y2="{n(0.8)}">',
        f'      <stop offset="0" stop-color="{hexa(TEAL_LIGHT)}"/>',
        f'      <stop offset="1" stop-color="{hexa(TEAL)}"/>',
        '    </linearGradient>',
        '  </defs>',
        f'  <circle cx="{n(0.5)}" cy="{n(0.5)}" r="{n(DISC_RADIUS)}" fill="url(#teal)"/>',
        f'  <circle cx="{n(0.5)}" cy="{n(0.5)}" r="{n(sum(RING) / 2)}" fill="none" stroke="#ffffff" '
        f'stroke-opacity="0.35" stroke-width="{n(RING[1] - RING[0])}"/>',
        "  " + rect(T_BAR),
        "  " + rect(T_STEM),
        f'  <polygon points="{" ".join(star)}" fill="{hexa(AMBER)}"/>',
        '</svg>',
        "",
    ])


def loading_frame(index, count):
    """A ring of twelve dots whose brightness runs round once per cycle."""
    dots = 12

    def shade(x, y):
        for k in range(dots):
            a = 2 * math.pi * k / dots - math.pi / 2
            cx, cy = 0.5 + 0.36 * math.cos(a), 0.5 + 0.36 * math.sin(a)
            if (x - cx) ** 2 + (y - cy) ** 2 <= 0.075 ** 2:
                lag = (index * dots / count - k) % dots
                t = max(0.0, 1.0 - lag / (dots * 0.75))
                return mix((224, 242, 241), TEAL, t) + (255,)
        return None

    return shade


# ------------------------------------------------------------------- PNG ---

def png_bytes(pixels):
    height = len(pixels)
    width = len(pixels[0])
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


# ------------------------------------------------------------------- GIF ---

def lzw_encode(indices, min_code_size):
    clear = 1 << min_code_size
    end = clear + 1
    out = bytearray()
    bit_buffer = 0
    bit_count = 0

    def emit(code, width):
        nonlocal bit_buffer, bit_count
        bit_buffer |= code << bit_count
        bit_count += width
        while bit_count >= 8:
            out.append(bit_buffer & 0xFF)
            bit_buffer >>= 8
            bit_count -= 8

    def reset():
        return {bytes([i]): i for i in range(clear)}, end + 1, min_code_size + 1

    table, next_code, width = reset()
    emit(clear, width)
    current = b""
    for value in indices:
        candidate = current + bytes([value])
        if candidate in table:
            current = candidate
            continue
        emit(table[current], width)
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << width) and width < 12:
                width += 1
        else:
            emit(clear, width)
            table, next_code, width = reset()
        current = bytes([value])
    if current:
        emit(table[current], width)
    emit(end, width)
    if bit_count:
        out.append(bit_buffer & 0xFF)
    return bytes(out)


def gif_bytes(frames, delay_cs):
    """frames: RGBA rasters of one size. Transparent where alpha < 128; the
    palette holds every colour used (at most 255 plus transparency)."""
    height = len(frames[0])
    width = len(frames[0][0])
    palette = [(255, 255, 255)]  # index 0: transparent
    lookup = {}
    indexed = []
    for frame in frames:
        data = []
        for row in frame:
            for r, g, b, a in row:
                if a < 128:
                    data.append(0)
                    continue
                key = (r & 0xF8, g & 0xF8, b & 0xF8)
                if key not in lookup:
                    if len(palette) >= 256:
                        raise ValueError("too many colours")
                    lookup[key] = len(palette)
                    palette.append((r, g, b))
                data.append(lookup[key])
        indexed.append(data)
    bits = max(1, (len(palette) - 1).bit_length())
    size = 1 << bits
    palette += [(0, 0, 0)] * (size - len(palette))

    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", width, height, 0x80 | ((bits - 1) << 4) | (bits - 1), 0, 0)
    for rgb in palette:
        out += bytes(rgb)
    # Loop forever.
    out += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    min_code = max(2, bits)
    for data in indexed:
        # Graphic control: restore to background, transparency on index 0.
        out += b"\x21\xF9\x04" + bytes([0x09]) + struct.pack("<H", delay_cs) + b"\x00\x00"
        out += b"\x2C" + struct.pack("<HHHHB", 0, 0, width, height, 0)
        out.append(min_code)
        encoded = lzw_encode(data, min_code)
        for i in range(0, len(encoded), 255):
            block = encoded[i:i + 255]
            out.append(len(block))
            out += block
        out.append(0)
    out.append(0x3B)
    return bytes(out)


# ------------------------------------------------------------------- ICO ---

def bmp_icon_entry(pixels):
    """A 32-bit BGRA DIB as stored in an ICO: bottom-up, height doubled, with
    an all-zero AND mask (the alpha channel carries the transparency)."""
    size = len(pixels)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    body = bytearray()
    for row in reversed(pixels):
        for r, g, b, a in row:
            body += bytes((b, g, r, a))
    mask_row = ((size + 31) // 32) * 4
    body += b"\x00" * (mask_row * size)
    return header + bytes(body)


def ico_bytes(entries):
    """entries: (size, data) pairs; a size of 256 is written as 0."""
    out = bytearray(struct.pack("<HHH", 0, 1, len(entries)))
    offset = 6 + 16 * len(entries)
    for size, data in entries:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in entries:
        out += data
    return bytes(out)


def write(name, data, directory=ASSETS):
    path = os.path.join(directory, name)
    os.makedirs(directory, exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)
    print(f"wrote {os.path.relpath(path, ROOT)} ({len(data)} bytes)")


def main():
    os.makedirs(ASSETS, exist_ok=True)
    write("logo.png", png_bytes(render(128, logo_shade)))
    write("avatar.png", png_bytes(render(100, avatar_shade)))
    frames = [render(120, loading_frame(i, 12), samples=3) for i in range(12)]
    write("loading.gif", gif_bytes(frames, 8))
    write("icon.ico", ico_bytes([
        (32, bmp_icon_entry(render(32, logo_shade))),
        (256, png_bytes(render(256, logo_shade, samples=2))),
    ]))
    for size in ICON_SIZES:
        write(APP_ID + ".png", png_bytes(render(size, logo_shade, samples=4 if size <= 64 else 2)),
              os.path.join(HICOLOR, f"{size}x{size}", "apps"))
    write(APP_ID + ".svg", logo_svg().encode(), os.path.join(HICOLOR, "scalable", "apps"))


if __name__ == "__main__":
    main()
