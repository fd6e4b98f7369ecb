#!/usr/bin/env python3
"""Draws the screens' symbols as 16x16 single-colour SVG files, one per name.

Run by hand when a symbol is added or changed (not by the build):
    python3 ui/components/symbols/draw_symbols.py
It reads some glyphs from the Adwaita icon theme (Debian's adwaita-icon-theme,
symbolic icons, CC-BY-SA-3.0 or LGPL-3; see README.md) and draws the rest
here, mostly by putting those glyphs together. Every file is one colour,
black; the Symbol item tints it. Holes are cut with the even-odd rule inside
one path, so a "filled" symbol stays one shape.
"""
import math
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
ADWAITA = "/usr/share/icons/Adwaita/scalable"

ARGS = {"m": 2, "l": 2, "h": 1, "v": 1, "c": 6, "s": 4, "q": 4, "t": 2, "a": 7, "z": 0}


class Nonzero(str):
    """Path data filled with the nonzero rule, as Adwaita draws its glyphs."""


def adwaita_paths(name):
    """The path data of an Adwaita symbolic icon, one entry per path."""
    for folder in sorted(os.listdir(ADWAITA)):
        path = os.path.join(ADWAITA, folder, name + "-symbolic.svg")
        if os.path.exists(path):
            text = open(path).read()
            return [Nonzero(d) for d in re.findall(r'\sd="([^"]*)"', text)]
    raise SystemExit("no Adwaita icon " + name)


def adwaita(name):
    """The path data of a one-path Adwaita symbolic icon."""
    paths = adwaita_paths(name)
    assert len(paths) == 1, name
    return paths[0]


def moved(paths, scale, dx=0.0, dy=0.0):
    return [Nonzero(transform(d, scale, dx, dy)) if isinstance(d, Nonzero) else transform(d, scale, dx, dy)
            for d in paths]


def transform(d, scale=1.0, dx=0.0, dy=0.0):
    """Scales a path about the origin, then moves it."""
    tokens = re.findall(r"[A-Za-z]|-?(?:\d+\.?\d*|\.\d+)(?:e-?\d+)?", d)
    out, i, first = [], 0, True
    command = None
    while i < len(tokens):
        if re.match(r"[A-Za-z]", tokens[i]):
            command = tokens[i]
            i += 1
            out.append(command)
            if command in "zZ":
                continue
        count = ARGS[command.lower()]
        values = [float(v) for v in tokens[i:i + count]]
        i += count
        absolute = command.isupper() or (command == "m" and first)
        first = False
        low = command.lower()
        if low == "h":
            values = [values[0] * scale + (dx if absolute else 0)]
        elif low == "v":
            values = [values[0] * scale + (dy if absolute else 0)]
        elif low == "a":
            rx, ry, rot, large, sweep, x, y = values
            values = [rx * scale, ry * scale, rot, large, sweep,
                      x * scale + (dx if absolute else 0), y * scale + (dy if absolute else 0)]
        else:
            values = [v * scale + ((dx if k % 2 == 0 else dy) if absolute else 0) for k, v in enumerate(values)]
        if command == "m" and absolute:
            out[-1] = "M"
        out.extend(fmt(v) for v in values)
        if command in "mM":
            command = "l" if command == "m" else "L"
    return " ".join(out)


def fmt(v):
    text = ("%.4f" % v).rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


def about(d, scale, cx=8, cy=8):
    """Scales a glyph drawn in the 16x16 box about the point (cx, cy)."""
    return transform(d, scale, cx - cx * scale, cy - cy * scale)


def placed(d, scale, cx, cy):
    """Scales a glyph drawn around the box's centre and centres it on (cx, cy)."""
    return transform(d, scale, cx - 8 * scale, cy - 8 * scale)


def circle(cx, cy, r):
    return "M %s %s a %s %s 0 1 0 %s 0 a %s %s 0 1 0 %s 0 z" % (
        fmt(cx - r), fmt(cy), fmt(r), fmt(r), fmt(2 * r), fmt(r), fmt(r), fmt(-2 * r))


def ring(cx, cy, r, width=2):
    return circle(cx, cy, r) + " " + circle(cx, cy, r - width)


def rect(x, y, w, h):
    return "M %s %s h %s v %s h %s z" % (fmt(x), fmt(y), fmt(w), fmt(h), fmt(-w))


def polygon(points):
    return "M " + " L ".join("%s %s" % (fmt(x), fmt(y)) for x, y in points) + " z"


def rounded_rect(x, y, w, h, r):
    return ("M %s %s h %s a %s %s 0 0 1 %s %s v %s a %s %s 0 0 1 %s %s h %s a %s %s 0 0 1 %s %s v %s "
            "a %s %s 0 0 1 %s %s z") % (
        fmt(x + r), fmt(y), fmt(w - 2 * r), fmt(r), fmt(r), fmt(r), fmt(r), fmt(h - 2 * r), fmt(r), fmt(r),
        fmt(-r), fmt(r), fmt(-(w - 2 * r)), fmt(r), fmt(r), fmt(-r), fmt(-r), fmt(-(h - 2 * r)), fmt(r), fmt(r),
        fmt(r), fmt(-r))


def thick_line(x1, y1, x2, y2, width):
    """A straight stroke as a filled shape with square ends."""
    length = math.hypot(x2 - x1, y2 - y1)
    nx, ny = -(y2 - y1) / length * width / 2, (x2 - x1) / length * width / 2
    return polygon([(x1 + nx, y1 + ny), (x2 + nx, y2 + ny), (x2 - nx, y2 - ny), (x1 - nx, y1 - ny)])


# Glyphs drawn in the 16x16 box, centred on (8, 8).
CHECK = polygon([(3.4, 8.2), (4.9, 6.7), (6.9, 8.7), (11.1, 4.5), (12.6, 6.0), (6.9, 11.7)])
XMARK = thick_line(4.6, 4.6, 11.4, 11.4, 2) + " " + thick_line(11.4, 4.6, 4.6, 11.4, 2)
MINUS = rect(4, 7, 8, 2)
PLUS = rect(4, 7, 8, 2) + " " + rect(7, 4, 2, 3) + " " + rect(7, 9, 2, 3)
EXCLAMATION = rect(7, 3, 2, 7) + " " + circle(8, 12.2, 1.2)
PAUSE = rect(5, 4, 2, 8) + " " + rect(9, 4, 2, 8)
ARROW_UP = polygon([(8, 2.8), (12.6, 7.4), (11.2, 8.8), (9, 6.6), (9, 13), (7, 13), (7, 6.6), (4.8, 8.8), (3.4, 7.4)])
ARROW_DOWN = transform(ARROW_UP, -1, 16, 16)
QUESTION_SUBPATHS = adwaita("dialog-question").split(" z ")
# The question mark is drawn inside a diamond; its first part starts
# relative to the diamond's first point.
QUESTION = " z ".join(QUESTION_SUBPATHS[1:]).strip()
QUESTION = about(transform(QUESTION, 1, 8, 0.03125 + 0.4), 1.15)
DOTS = circle(4.5, 8, 1.25) + " " + circle(8, 8, 1.25) + " " + circle(11.5, 8, 1.25)

# A cloud filling the box's width, its flat base at y = 13.
CLOUD = ("M 4.5 13 a 3.5 3.5 0 0 1 -0.6 -6.95 a 4.5 4.5 0 0 1 8.6 -0.9 a 3.6 3.6 0 0 1 -0.3 7.85 z")
CLOUD_INNER = about(CLOUD, 0.72, 8, 9.6)
CLOUD_OUTLINE = CLOUD + " " + CLOUD_INNER

# A page with a folded corner, and its inside.
DOC = "M 3 1 h 6.5 l 4.5 4.5 v 8.5 a 1 1 0 0 1 -1 1 h -10 a 1 1 0 0 1 -1 -1 v -12 a 1 1 0 0 1 1 -1 z"
DOC_INNER = "M 4 3 v 10 h 8 v -6.5 h -4 v -3.5 z"
DOC_OUTLINE = DOC + " " + DOC_INNER

FOLDER = adwaita_paths("folder")
FOLDER_FILLED = "M 3 1 h 3.6 l 2 2 h 4.4 a 3 3 0 0 1 3 3 v 6 a 3 3 0 0 1 -3 3 h -10 a 3 3 0 0 1 -3 -3 v -8 a 3 3 0 0 1 3 -3 z"
PHOTO = adwaita_paths("image-x-generic")
TRASH = adwaita_paths("user-trash")
# A plain bin whose parts do not overlap, to be cut out of a disc.
TRASH_CUT = " ".join([rect(6.8, 3.4, 2.4, 1.2), rect(4.4, 4.6, 7.2, 1.3),
                      polygon([(5.1, 6.5), (10.9, 6.5), (10.4, 12.6), (5.6, 12.6)])])
PERSON = adwaita("avatar-default")
DRIVE = adwaita("drive-removable-media")
SHIELD = "M 8 0.8 l 6 2.2 v 4.6 c 0 3.9 -2.6 6.6 -6 7.6 c -3.4 -1 -6 -3.7 -6 -7.6 v -4.6 z"
SHIELD_INNER = "M 8 2.9 l -4 1.5 v 3.2 c 0 2.7 1.6 4.7 4 5.5 c 2.4 -0.8 4 -2.8 4 -5.5 v -3.2 z"


def badged(base, badge_glyph):
    """A base glyph shrunk to the upper left, with a round badge bottom right."""
    base = base if isinstance(base, list) else [base]
    return moved(base, 0.75) + [circle(12.2, 12.2, 3.8) + " " + placed(badge_glyph, 0.6, 12.2, 12.2)]


def stacked_frames(filled):
    """Two frames behind a picture frame, as a stack of photos."""
    front = rounded_rect(1, 5, 11, 10, 1.5)
    if not filled:
        front += " " + rounded_rect(2.8, 6.8, 7.4, 6.4, 0.5)
        front += " " + polygon([(3.6, 12.4), (5.6, 9.6), (7, 11.2), (7.8, 10.4), (9.4, 12.4)])
    else:
        front += " " + polygon([(3, 13), (5.6, 9.4), (7.2, 11.2), (8, 10.4), (10, 13)]) + " " + circle(8.2, 7.9, 1)
    back = "M 3.5 3 h 9 a 1.5 1.5 0 0 1 1.5 1.5 v 8 h -1 v -8 a 0.5 0.5 0 0 0 -0.5 -0.5 h -9 z"
    farther = "M 6 1 h 8.5 a 1.5 1.5 0 0 1 1.5 1.5 v 7.5 h -1 v -7.5 a 0.5 0.5 0 0 0 -0.5 -0.5 h -8.5 z"
    return [front, back, farther]


def seal():
    points = []
    for k in range(24):
        angle = math.pi * 2 * k / 24 - math.pi / 2
        radius = 7.6 if k % 2 == 0 else 6.4
        points.append((8 + radius * math.cos(angle), 8 + radius * math.sin(angle)))
    return polygon(points)


def gauge():
    arc = "M 1 11 a 7 7 0 0 1 14 0 h -2 a 5 5 0 0 0 -10 0 z"
    needle = thick_line(8, 11, 5.2, 6.2, 1.6) + " " + circle(8, 11, 1.6)
    dots = " ".join(circle(8 + 6 * math.cos(a), 11 - 6 * math.sin(a), 0.9)
                    for a in (math.radians(170), math.radians(130), math.radians(90), math.radians(50), math.radians(10)))
    return [arc, needle + " " + dots]


def livephoto():
    dotted = " ".join(circle(8 + 7 * math.cos(a), 8 + 7 * math.sin(a), 0.7)
                      for a in [math.radians(k * 30) for k in range(12)])
    return [dotted, ring(8, 8, 4.6, 1.5), circle(8, 8, 1.8)]


def sliders():
    lines = [rect(1, 3, 14, 1.6), rect(1, 7.2, 14, 1.6), rect(1, 11.4, 14, 1.6)]
    knobs = [circle(5, 3.8, 2), circle(11, 8, 2), circle(7, 12.2, 2)]
    return lines + knobs


def laptop_with_arrow():
    screen = rounded_rect(2.5, 1.5, 11, 8.5, 1) + " " + rect(4, 3, 8, 5.5)
    base = "M 0.5 11 h 15 v 1 a 1 1 0 0 1 -1 1 h -13 a 1 1 0 0 1 -1 -1 z"
    arrow = placed(ARROW_DOWN, 0.42, 8, 5.6)
    return [screen, base, arrow]


def half_shield():
    left = "M 8 2.9 l -4 1.5 v 3.2 c 0 2.7 1.6 4.7 4 5.5 z"
    return [SHIELD + " " + SHIELD_INNER, left]


def circle_arrows_with_exclamation():
    arrows = transform(adwaita("emblem-synchronizing"), 1, 0, 0)
    return [arrows, placed(EXCLAMATION, 0.5, 8, 8.4)]


SYMBOLS = {
    "app.gift.fill": adwaita_paths("package-x-generic"),
    "arrow.down.circle.fill": [circle(8, 8, 7.5) + " " + about(ARROW_DOWN, 0.8)],
    "arrow.down.doc": [DOC_OUTLINE, placed(ARROW_DOWN, 0.5, 8, 9.6)],
    "arrow.triangle.2.circlepath": [adwaita("emblem-synchronizing")],
    "arrow.up.circle.fill": [circle(8, 8, 7.5) + " " + about(ARROW_UP, 0.8)],
    "arrow.up.doc": [DOC_OUTLINE, placed(ARROW_UP, 0.5, 8, 9.6)],
    "checkmark.circle": [ring(8, 8, 7.5, 1.6), about(CHECK, 0.75)],
    "checkmark.circle.fill": [adwaita("emblem-default")],
    "checkmark.icloud": [CLOUD_OUTLINE, placed(CHECK, 0.45, 8, 9.4)],
    "checkmark.seal.fill": [seal() + " " + about(CHECK, 0.7)],
    "checkmark.shield": [SHIELD + " " + SHIELD_INNER, placed(CHECK, 0.45, 8, 7.6)],
    "chevron.down": [adwaita("pan-down")],
    "chevron.right": [adwaita("pan-end")],
    "circle": [ring(8, 8, 7, 1.6)],
    "clock": adwaita_paths("preferences-system-time"),
    "doc": [adwaita("x-office-document")],
    "doc.fill": [DOC],
    "doc.zipper": [DOC_OUTLINE, " ".join(rect(5.6 if k % 2 == 0 else 7, 4 + k * 1.6, 1.4, 1.2) for k in range(5))],
    "ellipsis.circle": [ring(8, 8, 7.5, 1.6), about(DOTS, 0.8)],
    "exclamationmark": [EXCLAMATION],
    "exclamationmark.arrow.circlepath": circle_arrows_with_exclamation(),
    "exclamationmark.icloud": [CLOUD_OUTLINE, placed(EXCLAMATION, 0.45, 8, 9.6)],
    "exclamationmark.triangle": [
        "M 8 1 l 7.2 13 h -14.4 z M 8 4.4 l -4.9 8.8 h 9.8 z",
        placed(EXCLAMATION, 0.5, 8, 10),
    ],
    "exclamationmark.triangle.fill": [adwaita("dialog-warning")],
    "externaldrive": [DRIVE],
    "externaldrive.badge.checkmark": badged(DRIVE, CHECK),
    "externaldrive.badge.questionmark": badged(DRIVE, QUESTION),
    "eye.fill": [adwaita("view-reveal")],
    "film": [adwaita("video-x-generic")],
    "folder": FOLDER,
    "folder.badge.plus": [adwaita("folder-new")],
    "folder.fill": [FOLDER_FILLED],
    "gauge.with.dots.needle.33percent": gauge(),
    "gearshape": [adwaita("emblem-system")],
    "icloud.and.arrow.up": [CLOUD_OUTLINE, placed(ARROW_UP, 0.42, 8, 9.4)],
    "icloud.slash.fill": [CLOUD + " " + thick_line(3, 2.5, 13.5, 14.5, 2.6), thick_line(3, 2.5, 13.5, 14.5, 1.2)],
    "info.circle": [adwaita("help-about")],
    "internaldrive": [adwaita("drive-harddisk")],
    "laptopcomputer.and.arrow.down": laptop_with_arrow(),
    "livephoto": livephoto(),
    "lock.fill": [adwaita("system-lock-screen")],
    "minus.circle.fill": [circle(8, 8, 7.5) + " " + MINUS],
    "music.note": [adwaita("audio-x-generic")],
    "pause.circle": [ring(8, 8, 7.5, 1.6), about(PAUSE, 0.75)],
    "pause.circle.fill": [circle(8, 8, 7.5) + " " + about(PAUSE, 0.8)],
    "person.crop.circle.badge.xmark": badged(PERSON, XMARK),
    "photo": PHOTO,
    "photo.badge.exclamationmark": badged(PHOTO, EXCLAMATION),
    "photo.stack": stacked_frames(False),
    "photo.stack.fill": stacked_frames(True),
    "questionmark.bubble": [adwaita("help-faq")],
    "questionmark.circle": [ring(8, 8, 7.5, 1.6), about(QUESTION, 0.72)],
    "rectangle.stack.fill": [rounded_rect(1, 6, 14, 9, 1.5),
                             "M 3 3 h 10 v 1.6 h -10 z", "M 5 0.6 h 6 v 1.4 h -6 z"],
    "shield.lefthalf.filled": half_shield(),
    "slider.horizontal.3": sliders(),
    "trash": TRASH,
    "trash.circle.fill": [circle(8, 8, 7.5) + " " + TRASH_CUT],
    "trash.slash": moved(TRASH, 0.84, 1.28, 1.28) + [thick_line(1.5, 1.5, 14.5, 14.5, 1.6)],
    "wifi.slash": [adwaita("network-wireless-disabled")],
    "xmark": [adwaita("window-close")],
    "xmark.circle": [ring(8, 8, 7.5, 1.6), about(XMARK, 0.8)],
}


def main():
    for name, paths in SYMBOLS.items():
        body = "\n".join('  <path fill-rule="%s" d="%s"/>' % ("nonzero" if isinstance(d, Nonzero) else "evenodd", d.strip())
                          for d in paths)
        svg = ('<?xml version="1.0" encoding="UTF-8"?>\n'
               '<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16" fill="#000000">\n'
               "%s\n</svg>\n" % body)
        with open(os.path.join(HERE, name + ".svg"), "w") as out:
            out.write(svg)
    print(len(SYMBOLS), "symbols")


if __name__ == "__main__":
    main()
