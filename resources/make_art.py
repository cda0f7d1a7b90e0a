#!/usr/bin/env python3
"""Makes the launcher's art from the brand font at build time.

banner.bin: the sidebar title art, 440 x 275: width and height as little-endian
u32, then premultiplied B, G, R, A pixels row by row from the top. The word
CORVANE in orange-to-red lettering with a dark outline on transparency.

corvane.ico: the window and file icon, a "C" on a warm rounded tile, 16 to 256 px.

usage: make_art.py FONT.ttf OUT_DIR
"""
import struct
import sys
from pathlib import Path

from PIL import Image, ImageDraw, ImageFilter, ImageFont

W, H = 440, 275
TOP = (255, 170, 40)      # orange at the top of the letters
BOTTOM = (214, 38, 30)    # red at their foot
OUTLINE = (28, 10, 30)    # near-black violet


def gradient(size, top, bottom):
    w, h = size
    img = Image.new("RGBA", size)
    px = img.load()
    for y in range(h):
        t = y / max(1, h - 1)
        c = tuple(round(a + (b - a) * t) for a, b in zip(top, bottom))
        for x in range(w):
            px[x, y] = c + (255,)
    return img


def fit_font(path, text, max_w, max_h, stroke):
    size = 200
    while size > 10:
        font = ImageFont.truetype(str(path), size)
        l, t, r, b = font.getbbox(text, stroke_width=stroke)
        if r - l <= max_w and b - t <= max_h:
            return font
        size -= 2
    return ImageFont.truetype(str(path), size)


def lettering(font_path, text, w, h, stroke, shadow=True):
    font = fit_font(font_path, text, w - 2 * stroke - 8, h - 2 * stroke - 8, stroke)
    l, t, r, b = font.getbbox(text, stroke_width=stroke)
    origin = ((w - (r - l)) // 2 - l, (h - (b - t)) // 2 - t)

    mask = Image.new("L", (w, h), 0)
    ImageDraw.Draw(mask).text(origin, text, font=font, fill=255)
    outline = Image.new("L", (w, h), 0)
    ImageDraw.Draw(outline).text(origin, text, font=font, fill=255, stroke_width=stroke, stroke_fill=255)

    art = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    if shadow:
        soft = outline.filter(ImageFilter.GaussianBlur(stroke * 1.5)).point(lambda v: v * 0.55)
        art.paste(Image.new("RGBA", (w, h), OUTLINE + (255,)), (0, stroke // 2 + 2), soft)
    art.paste(Image.new("RGBA", (w, h), OUTLINE + (255,)), (0, 0), outline)
    l2, t2, r2, b2 = mask.getbbox()
    fill = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    fill.paste(gradient((w, b2 - t2), TOP, BOTTOM), (0, t2))
    art.paste(fill, (0, 0), mask)
    return art


def write_banner(art, out):
    data = bytearray(struct.pack("<II", art.width, art.height))
    for r, g, b, a in art.getdata():
        # Premultiplied: no colour byte exceeds its alpha.
        data += bytes(((b * a + 127) // 255, (g * a + 127) // 255, (r * a + 127) // 255, a))
    out.write_bytes(bytes(data))


def write_icon(font_path, out):
    n = 256
    tile = Image.new("RGBA", (n, n), (0, 0, 0, 0))
    ImageDraw.Draw(tile).rounded_rectangle((8, 8, n - 9, n - 9), radius=52, fill=(24, 14, 48, 255),
                                           outline=(255, 150, 60, 255), width=10)
    letter = lettering(font_path, "C", 200, 200, 12, shadow=False)
    tile.alpha_composite(letter, ((n - 200) // 2, (n - 200) // 2 + 6))
    # Bitmaps, not PNG: PNG goes through the host's zlib, whose output differs
    # between its versions and settings, and the executable must be the same
    # bytes on any machine that builds the same commit.
    tile.save(out, sizes=[(16, 16), (24, 24), (32, 32), (48, 48), (64, 64), (128, 128), (256, 256)],
              bitmap_format="bmp")


def main():
    font_path, out_dir = Path(sys.argv[1]), Path(sys.argv[2])
    out_dir.mkdir(parents=True, exist_ok=True)
    write_banner(lettering(font_path, "CORVANE", W, H, 9), out_dir / "banner.bin")
    write_icon(font_path, out_dir / "corvane.ico")


if __name__ == "__main__":
    main()
