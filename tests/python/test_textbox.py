"""Text boxes as the emulator's renderer shows them: shaped as HarfBuzz's
own renderer draws the same string, read back in the right order by
tesseract's Arabic and Hebrew models, and the TextBox dataclass."""

from __future__ import annotations

import io
import os
import subprocess
from pathlib import Path
from typing import Set, Tuple

import pytest
from PIL import Image, ImageChops

import pelu

DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
LOHIT = "/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf"
GARUDA = "/usr/share/fonts/truetype/tlwg/Garuda.ttf"
SIZE = 48
WAIT_SECONDS = 60


def box_render(text: str, font: str, size_dots: int = SIZE) -> Image.Image:
    label = pelu.Label(width_dots=800, length_dots=200)
    label.add(pelu.TextBox(0, 0, width=800, height=200, size_dots=size_dots,
                           text=text, font=font))
    return Image.open(io.BytesIO(label.preview().png)).convert("L")


def hb_view(text: str, font: str, path: Path) -> Image.Image:
    subprocess.run(["hb-view", f"--font-size={SIZE}", "--margin=0", "-O",
                    "png", "-o", str(path), font, text], check=True,
                   timeout=WAIT_SECONDS)
    return Image.open(path).convert("L")


Dots = Set[Tuple[int, int]]


def black_dots(image: Image.Image) -> Dots:
    """The dots darker than half grey, from the ink's top-left corner."""
    one_bit = image.point(lambda level: 0 if level < 128 else 255)
    left, top, right, bottom = ImageChops.invert(one_bit).getbbox()
    pixels = one_bit.load()
    return {(x - left, y - top) for y in range(top, bottom)
            for x in range(left, right) if pixels[x, y] == 0}


def on_edge(dot: Tuple[int, int], reference: Dots) -> bool:
    inside = dot in reference
    x, y = dot
    return any(((x + dx, y + dy) in reference) != inside
               for dx in (-1, 0, 1) for dy in (-1, 0, 1))


def differences(mine: Dots, reference: Dots) -> Tuple[int, int]:
    """Dots that differ away from the reference's glyph edges, and in all,
    for the best of the shifts by a dot that the bounding boxes leave
    open (a row of dots half covered is ink in one and not the other)."""
    best = None
    for dx in (-1, 0, 1):
        for dy in (-1, 0, 1):
            shifted = {(x + dx, y + dy) for x, y in mine}
            differing = shifted ^ reference
            far = sum(1 for dot in differing if not on_edge(dot, reference))
            found = (far, len(differing))
            best = found if best is None or found < best else best
    return best


# One run of each script, as hb-view shapes a single run.
SHAPED = [
    ("arabic", "مرحبا بالعالم", DEJAVU),
    ("hebrew", "שלום עולם", DEJAVU),
    ("devanagari", "नमस्ते दुनिया", LOHIT),
    ("thai", "สวัสดีชาวโลก", GARUDA),
]


@pytest.mark.parametrize("text,font", [case[1:] for case in SHAPED],
                         ids=[case[0] for case in SHAPED])
def test_shaped_as_harfbuzz_draws_it(tmp_path, text, font):
    reference = black_dots(hb_view(text, font, tmp_path / "hb.png"))
    far, differing = differences(black_dots(box_render(text, font)),
                                 reference)
    # Both draw the same outlines at the same positions; they differ only
    # where a dot on an outline is covered near half, which the two
    # rasterisers round apart: so no differing dot off an edge, and the
    # edge dots that differ are a small share of the ink.
    assert far == 0
    assert differing <= len(reference) // 10
    # The comparison tells a wrong order apart.
    wrong = black_dots(box_render(text[::-1], font))
    assert differences(wrong, reference)[0] > 0


def read_text(image: Image.Image, languages: str, path: Path) -> str:
    image.save(path)
    found = subprocess.run(
        ["tesseract", str(path), "stdout", "-l", languages, "--psm", "7"],
        capture_output=True, text=True, timeout=WAIT_SECONDS, check=False,
        env=dict(os.environ, OMP_THREAD_LIMIT="1"))
    # Tesseract marks the direction of the runs it read.
    return found.stdout.replace("\u200e", "").replace("\u200f", "").strip()


def label_image(element: pelu.Element) -> Image.Image:
    label = pelu.Label(width_dots=800, length_dots=120)
    label.add(element)
    return Image.open(io.BytesIO(label.preview().png)).convert("L")


READ_BACK = [
    ("arabic", "مرحبا بالعالم", "ara"),
    ("hebrew", "שלום עולם", "heb"),
    ("hebrew inside latin", "Shalom שלום עולם means hello", "heb+eng"),
    ("arabic inside latin", "Hello مرحبا بالعالم world", "ara+eng"),
]


@pytest.mark.parametrize("text,languages", [case[1:] for case in READ_BACK],
                         ids=[case[0] for case in READ_BACK])
def test_read_back_in_order(emulator, tmp_path, text, languages):
    label = pelu.Label(width_dots=800, length_dots=120)
    label.add(pelu.TextBox(10, 10, width=780, height=100, size_pt=18,
                           text=text))
    with pelu.connect(emulator.uri) as printer:
        printer.print(label)
    emulator.finish()
    # The model reads joined letters in reading order exactly.
    assert read_text(emulator.image(), languages, tmp_path / "box.png") == \
        text
    # Drawn unshaped in memory order, as the single-line element draws it,
    # the same text reads otherwise: the reading proves order and joining.
    unshaped = label_image(pelu.TrueTypeText(10, 10, text, size_pt=18))
    assert read_text(unshaped, languages, tmp_path / "line.png") != text


def test_text_box_is_its_label_file_keys():
    box = pelu.TextBox(5, 6, width=304, height=80, text="a\nb",
                       align="justify", fit=True, min_size_pt=7)
    assert box.keys() == {"type": "textbox", "x": 5, "y": 6, "width": 304,
                          "height": 80, "text": "a\nb", "align": "justify",
                          "fit": True, "min_size_pt": 7}
    label = pelu.Label(width_dots=400, length_dots=200).add(box)
    # The whole box is one image, a whole number of bytes wide.
    assert label.preview().boxes[0] == (5, 6, 304, 80)


def test_text_box_refusals_and_warnings_reach_python():
    label = pelu.Label(width_dots=400, length_dots=200)
    with pytest.raises(pelu.InputError,
                       match=r"/elements/0/text: does not fit the box"):
        label.add(pelu.TextBox(0, 0, width=100, height=20, size_dots=30,
                               text="far too much text for this box"))
    assert label.element_count == 0
    label.add(pelu.TextBox(0, 0, width=300, height=60, text="a \U0001E900",
                           missing_glyphs="warn"))
    [warning] = label.warnings
    assert "/elements/0/text: no installed font has a glyph for U+1E900" \
        in warning


def test_a_missing_glyph_comes_from_fontconfigs_fallback():
    text = "नमस्ते"
    # DejaVu Sans has no Devanagari: the single-line element refuses it.
    with pytest.raises(pelu.InputError, match=r"has no glyph for U\+0928"):
        pelu.Label(width_dots=800, length_dots=200).truetype(
            0, 0, text, font="DejaVu Sans")
    # The font fontconfig picks for the family and the first character is
    # the one the box draws them with.
    chosen = subprocess.run(
        ["fc-match", "-f", "%{file}", "DejaVu Sans:charset=928"],
        capture_output=True, text=True, timeout=WAIT_SECONDS,
        check=True).stdout
    fallback = box_render(text, "DejaVu Sans")
    assert black_dots(fallback) == black_dots(box_render(text, chosen))
