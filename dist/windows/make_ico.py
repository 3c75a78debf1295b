#!/usr/bin/env python3
"""Draws dist/corvana.svg into a Windows icon file (.ico) for the installer.

usage: make_ico.py SVG ICO

Reads the few shapes that the program's icon is made of (rect with rx, circle,
and straight path segments "M x y L x y", with fill, stroke, stroke-width,
opacity and round caps), draws them with 4x4 samples per pixel, and writes an
icon with 16, 24, 32, 48 and 64 pixel images as bitmaps and a 256 pixel image
as PNG, the forms Windows reads. The standard library only: no image tool is
needed to build the package.
"""
import math
import re
import struct
import sys
import zlib
import xml.etree.ElementTree as ET


def colour(text):
    text = text.strip().lstrip("#")
    if len(text) == 3:
        text = "".join(c * 2 for c in text)
    return tuple(int(text[i:i + 2], 16) / 255.0 for i in (0, 2, 4))


def shapes(svg_path):
    root = ET.parse(svg_path).getroot()
    view = [float(v) for v in root.get("viewBox", "0 0 128 128").split()]
    out = []
    for el in root.iter():
        tag = el.tag.split("}")[-1]
        num = lambda k, d=0.0: float(el.get(k, d))
        opacity = num("opacity", 1.0)
        fill = el.get("fill", "#000")
        stroke = el.get("stroke", "none")
        width = num("stroke-width", 1.0)
        if tag == "rect":
            out.append(("rect", (num("x"), num("y"), num("width"), num("height"), num("rx")), fill, opacity))
        elif tag == "circle":
            c = (num("cx"), num("cy"), num("r"))
            if fill != "none":
                out.append(("disc", c, fill, opacity))
            if stroke != "none":
                out.append(("ring", c + (width,), stroke, opacity))
        elif tag == "path" and stroke != "none":
            pts = [float(v) for v in re.findall(r"-?\d+(?:\.\d+)?", el.get("d", ""))]
            for i in range(0, len(pts) - 3, 2):
                out.append(("segment", (pts[i], pts[i + 1], pts[i + 2], pts[i + 3], width), stroke, opacity))
    return view, out


def inside(kind, g, x, y):
    if kind == "rect":
        rx0, ry0, w, h, r = g
        cx = min(max(x, rx0 + r), rx0 + w - r)
        cy = min(max(y, ry0 + r), ry0 + h - r)
        return rx0 <= x <= rx0 + w and ry0 <= y <= ry0 + h and (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    if kind == "disc":
        cx, cy, r = g
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    if kind == "ring":
        cx, cy, r, w = g
        return abs(math.hypot(x - cx, y - cy) - r) <= w / 2
    x0, y0, x1, y1, w = g  # segment with round caps
    dx, dy = x1 - x0, y1 - y0
    t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy or 1)))
    return math.hypot(x - x0 - t * dx, y - y0 - t * dy) <= w / 2


def draw(view, items, size, samples=4):
    vx, vy, vw, vh = view
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]  # premultiplied RGBA
            for sy in range(samples):
                for sx in range(samples):
                    x = vx + (px + (sx + 0.5) / samples) * vw / size
                    y = vy + (py + (sy + 0.5) / samples) * vh / size
                    r = g = b = a = 0.0
                    for kind, geo, paint, opacity in items:
                        if inside(kind, geo, x, y):
                            cr, cg, cb = colour(paint)
                            r, g, b = cr * opacity + r * (1 - opacity), cg * opacity + g * (1 - opacity), cb * opacity + b * (1 - opacity)
                            a = opacity + a * (1 - opacity)
                    acc[0] += r
                    acc[1] += g
                    acc[2] += b
                    acc[3] += a
            n = samples * samples
            alpha = acc[3] / n
            rgb = [min(255, round(c / n / alpha * 255)) if alpha else 0 for c in acc[:3]]
            row.append((rgb[0], rgb[1], rgb[2], round(alpha * 255)))
        rows.append(row)
    return rows


def bmp_entry(rows):
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_row = ((size + 31) // 32) * 4
    return header + pixels + b"\0" * (mask_row * size)  # the alpha channel decides; the mask is empty


def png_entry(rows):
    raw = b"".join(b"\0" + bytes(v for px in row for v in px) for row in rows)
    chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    size = len(rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    svg, ico = sys.argv[1:3]
    view, items = shapes(svg)
    images = []
    for size in (16, 24, 32, 48, 64, 256):
        rows = draw(view, items, size, 4 if size <= 64 else 2)
        images.append((size, png_entry(rows) if size == 256 else bmp_entry(rows)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in images)
    with open(ico, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
