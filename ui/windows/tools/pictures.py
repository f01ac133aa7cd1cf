#!/usr/bin/env python3
"""Draws the built-in pictures of the browser windows and writes them as XPM
data into ui/windows/pictures.cpp: the sixteen frames of the activity globe
(32 x 32), the tool bar buttons (24 x 24: label, armed and, for buttons that
can be disabled, insensitive pictures) and the window icons (a 32 x 32
bitmap, 32 x 32 and 64 x 64 colour pictures).

Run from the top of the tree: python3 ui/windows/tools/pictures.py
"""
import math
import os
import sys

NONE = None


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[NONE] * w for _ in range(h)]

    def set(self, x, y, c):
        x, y = int(x), int(y)
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def get(self, x, y):
        return self.px[y][x]

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.set(x, y0, c)
            self.set(x, y1, c)
        for y in range(y0, y1 + 1):
            self.set(x0, y, c)
            self.set(x1, y, c)

    def disc(self, cx, cy, r, c):
        for y in range(self.h):
            for x in range(self.w):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    self.set(x, y, c)

    def ring(self, cx, cy, r0, r1, c, start=0.0, stop=360.0):
        for y in range(self.h):
            for x in range(self.w):
                dx, dy = x + 0.5 - cx, y + 0.5 - cy
                d = math.hypot(dx, dy)
                if r0 <= d <= r1:
                    a = math.degrees(math.atan2(-dy, dx)) % 360
                    if (start <= a <= stop) if start <= stop else (a >= start or a <= stop):
                        self.set(x, y, c)

    def poly(self, pts, c):
        for y in range(self.h):
            for x in range(self.w):
                if inside(pts, x + 0.5, y + 0.5):
                    self.set(x, y, c)

    def line(self, x0, y0, x1, y1, c, width=1):
        steps = int(max(abs(x1 - x0), abs(y1 - y0)) * 2) + 1
        for i in range(steps + 1):
            t = i / steps
            x, y = x0 + (x1 - x0) * t, y0 + (y1 - y0) * t
            for dy in range(width):
                for dx in range(width):
                    self.set(round(x - (width - 1) / 2 + dx), round(y - (width - 1) / 2 + dy), c)

    def shifted(self, dx, dy):
        out = Canvas(self.w, self.h)
        for y in range(self.h):
            for x in range(self.w):
                if self.px[y][x] is not NONE:
                    out.set(x + dx, y + dy, self.px[y][x])
        return out


def inside(pts, x, y):
    n, hit = len(pts), False
    for i in range(n):
        (x0, y0), (x1, y1) = pts[i], pts[(i + 1) % n]
        if (y0 > y) != (y1 > y) and x < (x1 - x0) * (y - y0) / (y1 - y0) + x0:
            hit = not hit
    return hit


def grey(c):
    r, g, b = int(c[1:3], 16), int(c[3:5], 16), int(c[5:7], 16)
    v = int(0.3 * r + 0.59 * g + 0.11 * b)
    v = 150 + v * 90 // 255
    return "#%02x%02x%02x" % (v, v, v)


def insensitive(canvas):
    """Grey, with every other pixel left out, as disabled pictures look."""
    out = Canvas(canvas.w, canvas.h)
    for y in range(canvas.h):
        for x in range(canvas.w):
            c = canvas.px[y][x]
            if c is not NONE and (x + y) % 2 == 0:
                out.set(x, y, grey(c))
    return out


def armed(canvas):
    """Pressed: the picture one pixel down and to the right."""
    return canvas.shifted(1, 1)


CHARS = ".#abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+@$%&*=-;:>,<1"


def to_xpm(name, canvas):
    colours = []
    for row in canvas.px:
        for c in row:
            if c is not NONE and c not in colours:
                colours.append(c)
    keys = {NONE: " "}
    for i, c in enumerate(colours):
        keys[c] = CHARS[i]
    lines = ['"%d %d %d 1"' % (canvas.w, canvas.h, len(colours) + 1), '"  c None"']
    lines += ['"%s c %s"' % (keys[c], c) for c in colours]
    lines += ['"%s"' % "".join(keys[c] for c in row) for row in canvas.px]
    return "const char *const %s[] = {\n    %s,\n};\n" % (name, ",\n    ".join(lines))


# ---- the globe ----

OCEAN, OCEAN_DARK, LAND, LAND_DARK, RIM, SHINE = "#2f62c8", "#1c3f8c", "#3ea64a", "#277334", "#10204a", "#8fb4ff"

# Land masses as (latitude, longitude, radius) blobs in degrees.
LAND_BLOBS = [(40, 20, 28), (15, 35, 22), (-15, 30, 20), (50, 100, 30), (25, 110, 20),
              (45, 250, 26), (20, 265, 16), (-20, 300, 22), (-30, 140, 14), (65, 300, 12)]


def is_land(lat, lon):
    for blat, blon, r in LAND_BLOBS:
        dlon = (lon - blon + 180) % 360 - 180
        if (lat - blat) ** 2 + (dlon * math.cos(math.radians(lat))) ** 2 <= r * r:
            return True
    return False


def globe(size, turn):
    c = Canvas(size, size)
    cx = cy = size / 2
    r = size / 2 - 1.5
    for y in range(size):
        for x in range(size):
            dx, dy = (x + 0.5 - cx) / r, (y + 0.5 - cy) / r
            d2 = dx * dx + dy * dy
            if d2 > 1:
                continue
            dz = math.sqrt(1 - d2)
            lat = math.degrees(math.asin(-dy))
            lon = math.degrees(math.atan2(dx, dz)) + turn
            land = is_land(lat, lon)
            edge = d2 > 0.72
            if land:
                col = LAND_DARK if edge else LAND
            else:
                col = OCEAN_DARK if edge else OCEAN
            if (dx + 0.45) ** 2 + (dy + 0.45) ** 2 < 0.03:
                col = SHINE
            c.set(x, y, col)
    c.ring(cx, cy, r - 0.2, r + 0.8, RIM)
    return c


# ---- tool buttons ----

INK, PAPER, RED, DARKRED, BLUE, DARKBLUE, YELLOW, BROWN, GREEN, DARKGREEN, GREY, DARKGREY, WHITE, SKY = (
    "#202020", "#f4f4ee", "#d03028", "#801810", "#2f62c8", "#1c3f8c", "#f0c838", "#8a5a28",
    "#3ea64a", "#277334", "#a8a8a8", "#606060", "#ffffff", "#9cc8f0")


def home():
    c = Canvas(24, 24)
    c.rect(5, 11, 18, 20, PAPER)
    c.frame(5, 11, 18, 20, INK)
    c.poly([(1.5, 12), (12, 2.5), (22.5, 12)], RED)
    c.line(2, 12, 12, 3, DARKRED)
    c.line(12, 3, 22, 12, DARKRED)
    c.rect(10, 14, 13, 20, BROWN)
    c.rect(15, 5, 17, 8, DARKGREY)
    return c


def open_url():
    c = globe(20, 30).shifted(0, 0)
    out = Canvas(24, 24)
    for y in range(20):
        for x in range(20):
            if c.get(x, y) is not NONE:
                out.set(x, y + 2, c.get(x, y))
    out.poly([(15, 12), (23, 17), (19, 18), (22, 23), (20, 23.5), (17.5, 19), (15, 21)], WHITE)
    out.line(15, 12, 15, 21, INK)
    out.line(15, 12, 23, 17, INK)
    return out


def open_local():
    c = Canvas(24, 24)
    c.rect(2, 6, 10, 8, YELLOW)
    c.rect(2, 8, 21, 20, YELLOW)
    c.frame(2, 8, 21, 20, BROWN)
    c.line(2, 6, 10, 6, BROWN)
    c.line(2, 6, 2, 8, BROWN)
    c.line(10, 6, 11, 8, BROWN)
    c.poly([(5, 12), (23, 12), (20, 20.5), (2, 20.5)], "#f8dc70")
    c.line(5, 12, 23, 12, BROWN)
    c.line(23, 12, 20, 20, BROWN)
    return c


def reload():
    c = Canvas(24, 24)
    c.ring(12, 12, 5.5, 9, GREEN, 60, 330)
    c.ring(12, 12, 8.2, 9, DARKGREEN, 60, 330)
    c.poly([(15, 2), (22, 6), (14, 10.5)], DARKGREEN)
    return c


def load_images():
    c = Canvas(24, 24)
    c.rect(2, 4, 21, 19, SKY)
    c.poly([(2.5, 19.5), (9, 9), (14, 16), (17, 12), (21.5, 19.5)], GREEN)
    c.disc(17, 8, 2.5, YELLOW)
    c.frame(2, 4, 21, 19, DARKGREY)
    c.frame(1, 3, 22, 20, INK)
    return c


def magnifier(c, ox=0):
    c.ring(9 + ox, 9, 4.5, 7, DARKGREY)
    c.disc(9 + ox, 9, 4.5, SKY)
    c.set(7 + ox, 6, WHITE)
    c.set(6 + ox, 7, WHITE)
    c.line(14 + ox, 14, 20 + ox, 20, BROWN, 3)
    return c


def find():
    return magnifier(Canvas(24, 24))


def find_again():
    c = magnifier(Canvas(24, 24), -1)
    c.poly([(15, 1), (22, 5), (15, 9)], GREEN)
    return c


def book(c):
    c.rect(4, 3, 19, 21, RED)
    c.rect(5, 4, 6, 20, DARKRED)
    c.frame(4, 3, 19, 21, DARKRED)
    c.rect(8, 6, 16, 9, PAPER)
    c.rect(15, 3, 17, 11, YELLOW)
    return c


def hotlist():
    return book(Canvas(24, 24))


def add_hotlist():
    c = book(Canvas(24, 24))
    c.rect(13, 15, 23, 17, GREEN)
    c.rect(17, 11, 19, 21, GREEN)
    return c


def printer():
    c = Canvas(24, 24)
    c.rect(6, 2, 17, 10, PAPER)
    c.frame(6, 2, 17, 10, DARKGREY)
    c.line(8, 5, 15, 5, GREY)
    c.line(8, 7, 15, 7, GREY)
    c.rect(2, 10, 21, 18, GREY)
    c.frame(2, 10, 21, 18, DARKGREY)
    c.rect(6, 15, 17, 21, PAPER)
    c.frame(6, 15, 17, 21, DARKGREY)
    c.set(18, 12, GREEN)
    c.set(19, 12, GREEN)
    return c


def save_as():
    c = Canvas(24, 24)
    c.rect(3, 3, 20, 20, BLUE)
    c.frame(3, 3, 20, 20, DARKBLUE)
    c.rect(7, 3, 16, 9, GREY)
    c.rect(13, 4, 15, 8, DARKGREY)
    c.rect(6, 12, 17, 20, PAPER)
    c.line(8, 15, 15, 15, GREY)
    c.line(8, 17, 15, 17, GREY)
    return c


QUESTION = ["  ####  ", " ###### ", " ##  ## ", "     ## ", "    ### ", "   ###  ", "   ##   ",
            "   ##   ", "        ", "   ##   ", "   ##   "]


def help_():
    c = Canvas(24, 24)
    c.disc(12, 12, 10.5, BLUE)
    c.ring(12, 12, 9.6, 10.6, DARKBLUE)
    for y, row in enumerate(QUESTION):
        for x, ch in enumerate(row):
            if ch == "#":
                c.set(8 + x, 6 + y, WHITE)
    return c


def stop():
    c = Canvas(24, 24)
    pts = [(12 + 10.5 * math.cos(math.radians(22.5 + 45 * i)), 12 + 10.5 * math.sin(math.radians(22.5 + 45 * i)))
           for i in range(8)]
    c.poly(pts, DARKRED)
    pts = [(12 + 9.2 * math.cos(math.radians(22.5 + 45 * i)), 12 + 9.2 * math.sin(math.radians(22.5 + 45 * i)))
           for i in range(8)]
    c.poly(pts, RED)
    c.rect(6, 10, 17, 13, WHITE)
    return c


# Button order of the tool bar, and whether it has an insensitive picture.
TOOLS = [("home", home, False), ("openURL", open_url, False), ("openLocal", open_local, False),
         ("reload", reload, True), ("loadMissingImages", load_images, True), ("find", find, True),
         ("findAgain", find_again, True), ("hotList", hotlist, False), ("addToHotList", add_hotlist, True),
         ("print", printer, True), ("saveAs", save_as, True), ("help", help_, False), ("stop", stop, True)]


# ---- credentials dialogs ----

def identity_card():
    """An identity card with a red check mark (9 colours with None)."""
    c = Canvas(32, 32)
    c.rect(2, 7, 29, 25, "#f4f0dc")
    c.frame(2, 7, 29, 25, "#505050")
    c.rect(3, 8, 28, 11, "#3060b0")
    c.disc(9, 17, 3.2, "#e0b090")
    c.rect(5, 20, 12, 23, "#3e8a4a")
    c.line(15, 15, 25, 15, "#909090")
    c.line(15, 18, 23, 18, "#909090")
    c.line(15, 21, 21, 21, "#909090")
    c.line(3, 26, 30, 26, "#b8b4a0")
    c.line(30, 8, 30, 26, "#b8b4a0")
    c.line(17, 24, 21, 29, "#d02020", 3)
    c.line(21, 29, 30, 16, "#d02020", 3)
    return c


def digest_key():
    """A key over rows of ones and zeros (6 colours with None)."""
    c = Canvas(32, 32)
    digits = ["1011001", "0110100", "1001011", "0101101"]
    glyph = {"1": ["..#", ".##", "..#", "..#", "..#"], "0": [".#.", "#.#", "#.#", "#.#", ".#."]}
    for row, line in enumerate(digits):
        for col, ch in enumerate(line):
            for y, bits in enumerate(glyph[ch]):
                for x, b in enumerate(bits):
                    if b == "#":
                        c.set(1 + col * 4 + x, 4 + row * 7 + y, "#5a7a5a" if ch == "1" else "#8aa08a")
    c.ring(9, 16, 3, 6, "#c89a18")
    c.ring(9, 16, 5.2, 6, "#806010")
    c.rect(14, 15, 29, 17, "#c89a18")
    c.rect(24, 18, 25, 21, "#c89a18")
    c.rect(27, 18, 28, 20, "#c89a18")
    c.line(14, 17, 29, 17, "#806010")
    c.line(14, 15, 29, 15, "#f0d060")
    return c


# ---- icons ----

def window_icon(size):
    c = Canvas(size, size)
    s = size / 32
    c.rect(int(1 * s), int(3 * s), int(30 * s), int(28 * s), PAPER)
    c.rect(int(1 * s), int(3 * s), int(30 * s), int(7 * s), DARKBLUE)
    c.frame(int(1 * s), int(3 * s), int(30 * s), int(28 * s), INK)
    g = globe(int(20 * s), 60)
    ox, oy = int(6 * s), int(8 * s)
    for y in range(g.h):
        for x in range(g.w):
            if g.get(x, y) is not NONE:
                c.set(ox + x, oy + y, g.get(x, y))
    return c


def bitmap_icon():
    c = window_icon(32)
    rows = []
    for y in range(32):
        bits = 0
        for x in range(32):
            col = c.get(x, y)
            if col is not NONE and col not in (PAPER, SKY, WHITE, SHINE):
                bits |= 1 << x
        rows.append(bits)
    data = []
    for bits in rows:
        data += [(bits >> (8 * i)) & 0xff for i in range(4)]
    return data


def main():
    out = ["// Generated by ui/windows/tools/pictures.py: the built-in pictures of the",
           "// browser windows as XPM data. Edit the script, not this file.",
           '#include "ui/windows/pictures.h"', "", "namespace {", ""]
    for i in range(16):
        out.append(to_xpm("kGlobe%02d" % (i + 1), globe(32, i * 360 / 16)))
    for name, draw, has_insensitive in TOOLS:
        pic = draw()
        out.append(to_xpm("k_%s" % name, pic))
        out.append(to_xpm("k_%s_armed" % name, armed(pic)))
        if has_insensitive:
            out.append(to_xpm("k_%s_insensitive" % name, insensitive(pic)))
    out.append(to_xpm("kBasicIcon", identity_card()))
    out.append(to_xpm("kDigestIcon", digest_key()))
    out.append(to_xpm("kIcon32", window_icon(32)))
    out.append(to_xpm("kIcon64", window_icon(64)))
    out.append("}  // namespace\n")
    out.append("const char *const *const WIN_GlobeXpm[WIN_GLOBE_FRAME_COUNT] = {\n    %s,\n};\n" %
               ", ".join("kGlobe%02d" % (i + 1) for i in range(16)))
    rows = []
    for name, _, has_insensitive in TOOLS:
        rows.append("{k_%s, k_%s_armed, %s}" % (name, name, "k_%s_insensitive" % name if has_insensitive else "nullptr"))
    out.append("const WinToolPictures WIN_ToolXpm[WIN_TOOL_COUNT] = {\n    %s,\n};\n" % ",\n    ".join(rows))
    out.append("const char *const *const WIN_BasicIconXpm = kBasicIcon;\n")
    out.append("const char *const *const WIN_DigestIconXpm = kDigestIcon;\n")
    out.append("const char *const *const WIN_IconXpm32 = kIcon32;\n")
    out.append("const char *const *const WIN_IconXpm64 = kIcon64;\n")
    data = bitmap_icon()
    lines = []
    for i in range(0, len(data), 16):
        lines.append(", ".join("0x%02x" % b for b in data[i:i + 16]))
    out.append("const unsigned char WIN_IconBitmap32[128] = {\n    %s,\n};\n" % ",\n    ".join(lines))
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with open(os.path.join(top, "pictures.cpp"), "w") as f:
        f.write("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
