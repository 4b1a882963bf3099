"""Stock sizes, filled boxes, ellipses and circles printed on pelu-emu and
read back from its PNG, and the warnings for elements past the edge."""

from __future__ import annotations

import math
import re
from fractions import Fraction
from typing import NamedTuple

import pytest

import pelu
from conftest import Emulator, black, ink


class Shape(NamedTuple):
    name: str
    x: int
    y: int
    width: int
    height: int
    thickness: int  # 0: filled


SHAPES = [
    Shape("filled ellipse", 20, 20, 301, 170, 0),
    Shape("ring", 360, 20, 240, 240, 12),
    Shape("thin flat ring", 20, 240, 300, 90, 1),
    Shape("filled circle", 640, 40, 125, 125, 0),
]


def inside(column: int, row: int, width: int, height: int) -> bool:
    """Whether the centre of dot (column, row) of a width x height box lies
    in the ellipse inscribed in it, in exact fractions."""
    if width <= 0 or height <= 0:
        return False
    dx = Fraction(2 * column + 1 - width, width)
    dy = Fraction(2 * row + 1 - height, height)
    return dx * dx + dy * dy <= 1


def expected_black(shape: Shape, column: int, row: int) -> bool:
    if not inside(column, row, shape.width, shape.height):
        return False
    if shape.thickness == 0:
        return True
    # The inner ellipse, inscribed in the box shrunk by the thickness.
    return not inside(column - shape.thickness, row - shape.thickness,
                      shape.width - 2 * shape.thickness,
                      shape.height - 2 * shape.thickness)


def add(label: pelu.Label, shape: Shape) -> None:
    fill = shape.thickness == 0
    thickness = None if fill else shape.thickness
    if shape.width == shape.height:
        label.circle(shape.x, shape.y, shape.width, thickness, fill=fill)
    else:
        label.ellipse(shape.x, shape.y, shape.width, shape.height, thickness,
                      fill=fill)


@pytest.fixture(scope="module")
def printed(tmp_path_factory):
    """The shapes on one 4x2 in label, as pelu-emu renders them."""
    emulator = Emulator(tmp_path_factory.mktemp("shapes"))
    try:
        label = pelu.Label(stock="4x2")
        for shape in SHAPES:
            add(label, shape)
        label.box(640, 200, 150, 60, fill=True)
        assert label.warnings == []
        with pelu.connect(emulator.uri) as printer:
            printer.print(label)
        emulator.finish()
        yield emulator.image()
    finally:
        emulator.stop()


@pytest.mark.parametrize("shape", SHAPES, ids=[s.name for s in SHAPES])
def test_every_dot_is_the_ellipses(printed, shape):
    # One dot around the box too: nothing is drawn outside it.
    wrong = [(column, row)
             for row in range(-1, shape.height + 1)
             for column in range(-1, shape.width + 1)
             if black(printed, shape.x + column, shape.y + row) !=
             expected_black(shape, column, row)]
    assert wrong == [], f"{len(wrong)} dots differ, first {wrong[:5]}"


@pytest.mark.parametrize("shape", SHAPES, ids=[s.name for s in SHAPES])
def test_area_is_the_analytic_one(printed, shape):
    a, b = shape.width / 2, shape.height / 2
    area = math.pi * a * b
    if shape.thickness:
        area -= math.pi * (a - shape.thickness) * (b - shape.thickness)
    # Only the dots whose squares a curve crosses can be counted wrongly: a
    # convex curve in a w x h box crosses fewer than 2 (w + h) + 4 of them,
    # and the ring has two curves.
    curves = 2 if shape.thickness else 1
    tolerance = curves * (2 * (shape.width + shape.height) + 4)
    box = (shape.x, shape.y, shape.x + shape.width, shape.y + shape.height)
    assert abs(ink(printed, box) - area) < tolerance
    # In practice the count is far closer: within a tenth of that.
    assert abs(ink(printed, box) - area) < tolerance / 10


@pytest.mark.parametrize("shape", SHAPES, ids=[s.name for s in SHAPES])
def test_symmetric_about_both_axes(printed, shape):
    box = printed.crop((shape.x, shape.y, shape.x + shape.width,
                        shape.y + shape.height))
    mirrored = box.transpose(0)  # left to right
    flipped = box.transpose(1)  # top to bottom
    assert list(box.getdata()) == list(mirrored.getdata())
    assert list(box.getdata()) == list(flipped.getdata())


def test_ring_is_as_thick_as_asked_on_both_axes(printed):
    ring = SHAPES[1]
    middle_row = ring.y + ring.height // 2
    across = [black(printed, ring.x + column, middle_row)
              for column in range(ring.width)]
    # Black from the edge for exactly the thickness, then white inside.
    assert across[:ring.thickness] == [True] * ring.thickness
    assert not across[ring.thickness]
    assert across[-ring.thickness:] == [True] * ring.thickness
    middle_column = ring.x + ring.width // 2
    down = [black(printed, middle_column, ring.y + row)
            for row in range(ring.height)]
    assert down[:ring.thickness] == [True] * ring.thickness
    assert not down[ring.thickness]


def test_filled_box_is_solid(printed):
    assert ink(printed, (640, 200, 790, 260)) == 150 * 60
    assert ink(printed, (639, 199, 791, 261)) == 150 * 60


STOCK = [
    ("4x6", 203, (812, 1218)),
    ("4x6", 300, (1200, 1800)),
    ("2.25x1.25", 203, (457, 254)),
    ("62x29mm", 300, (732, 343)),
]


@pytest.mark.parametrize("name,dpi,dots", STOCK)
def test_stock_by_name(name, dpi, dots):
    label = pelu.Label(stock=name, dpi=dpi)
    assert (label.width_dots, label.length_dots) == dots
    listed = {size.name: size for size in pelu.stock_sizes()}
    assert listed[name].description


def test_unknown_stock_names_close_ones():
    with pytest.raises(pelu.InputError, match=r'/stock: "4x5" is no stock '
                       r'size; close ones: "4x6"'):
        pelu.Label(stock="4x5")


EDGES = [
    ("inside", lambda l: l.box(0, 0, 200, 100), [], []),
    ("a line past the right", lambda l: l.line(150, 10, 100),
     ["/elements/0: runs 50 dots past the right edge (label 200 dots wide)"],
     []),
    ("a circle past both", lambda l: l.circle(180, 90, 30, fill=True),
     ["/elements/0: runs 10 dots past the right edge (label 200 dots wide) "
      "and 20 dots past the bottom edge (label 100 dots long)"], []),
    ("printer text, measured by the preview",
     lambda l: l.text(150, 10, "FAR TOO WIDE"), [],
     [r"/elements/0: runs \d+ dots past the right edge \(label 200 dots "
      r"wide\)"]),
]


@pytest.mark.parametrize("what,draw,warnings,measured", EDGES,
                         ids=[case[0] for case in EDGES])
def test_warnings_name_the_element_and_overrun(what, draw, warnings,
                                               measured):
    label = pelu.Label(width_dots=200, length_dots=100)
    draw(label)
    assert label.warnings == warnings
    preview = label.preview()
    assert preview.warnings[:len(warnings)] == warnings
    rest = preview.warnings[len(warnings):]
    assert len(rest) == len(measured)
    for warning, pattern in zip(rest, measured):
        assert re.fullmatch(pattern, warning), warning


def test_warnings_of_a_label_file(tmp_path):
    path = tmp_path / "label.json"
    path.write_text('{"stock": "2x1", "unit": "mm", "elements": ['
                    '{"type": "line", "x": 40, "y": 2, "length": 20}]}')
    label = pelu.load_label(str(path))
    # 2 in at 203 dpi is 406 dots; 40 mm and 20 mm come to 320 and 160.
    assert label.warnings == [
        "/elements/0: runs 74 dots past the right edge (label 406 dots wide)"]
