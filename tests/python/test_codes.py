"""2-D and GS1 codes drawn on the host: printed on pelu-emu, read back from
its PNG by zxing-cpp and dmtxread, measured for whole dots per module, and
refused with a message when their data or options are wrong."""

from __future__ import annotations

import json
import os
import re
import subprocess
from pathlib import Path

import pytest
import zxingcpp
from PIL import Image

import pelu
from conftest import WAIT_SECONDS

SOURCE = Path(os.environ.get("PELU_SOURCE_DIR",
                             Path(__file__).resolve().parents[2]))
GS1 = "(01)09506000134352(17)201231(10)ABC"
# What zxing reports for GS1 data: the AIs' digits run together, DataBar
# of one GTIN as its 14 digits, DataBar Expanded with the parentheses.
GS1_READ = "01095060001343521720123110ABC"

# Keys of the code element, the format zxing names and the text it reads;
# "dmtx" marks the DataMatrix codes dmtxread must read the same.
READ_BACK = [
    ({"symbology": "datamatrix", "data": "Hello DataMatrix"},
     "DataMatrix", "Hello DataMatrix", "dmtx"),
    ({"symbology": "datamatrix", "data": "Lot 42", "size": "16x48",
      "module": 3}, "DataMatrix", "Lot 42", "dmtx"),
    ({"symbology": "datamatrix", "data": "Grüße", "shape": "square"},
     "DataMatrix", "Grüße", ""),
    # Beyond Latin-1: in an ECI.
    ({"symbology": "aztec", "data": "€ 東京"}, "Aztec", "€ 東京", ""),
    ({"symbology": "gs1-datamatrix", "data": GS1, "module": 5},
     "DataMatrix", GS1_READ, "dmtx"),
    ({"symbology": "pdf417", "data": "Hello PDF417", "columns": 3,
      "security": 4}, "PDF417", "Hello PDF417", ""),
    ({"symbology": "aztec", "data": "Hello Aztec"},
     "Aztec", "Hello Aztec", ""),
    ({"symbology": "aztec", "data": "compact", "compact": True,
      "layers": 2, "module": 6}, "Aztec", "compact", ""),
    ({"symbology": "aztec", "data": "Hello Aztec", "ecc_percent": 50},
     "Aztec", "Hello Aztec", ""),
    ({"symbology": "maxicode", "data": "Hello MaxiCode"},
     "MaxiCode", "Hello MaxiCode", ""),
    ({"symbology": "maxicode", "data": "Mode 5", "mode": 5, "module": 10},
     "MaxiCode", "Mode 5", ""),
    ({"symbology": "gs1-128", "data": GS1, "height": 100},
     "Code128", GS1_READ, ""),
    ({"symbology": "databar", "data": "(01)09506000134352"},
     "DataBar", "09506000134352", ""),
    ({"symbology": "databar-stacked", "data": "(01)09506000134352",
      "module": 3}, "DataBar", "09506000134352", ""),
    ({"symbology": "databar-stacked-omni", "data": "(01)09506000134352"},
     "DataBar", "09506000134352", ""),
    ({"symbology": "databar-expanded", "data": GS1},
     "DataBarExpanded", GS1, ""),
    ({"symbology": "databar-expanded-stacked", "data": GS1, "columns": 2},
     "DataBarExpanded", GS1, ""),
    ({"symbology": "datamatrix", "data": "turned", "rotation": 90},
     "DataMatrix", "turned", "dmtx"),
    ({"symbology": "pdf417", "data": "turned", "rotation": 180},
     "PDF417", "turned", ""),
    ({"symbology": "gs1-128", "data": GS1, "rotation": 270},
     "Code128", GS1_READ, ""),
]


def case_id(keys: dict) -> str:
    extra = [f"{key}={value}" for key, value in keys.items()
             if key not in ("symbology", "data")]
    return "-".join([keys["symbology"], *extra])


def printed(emulator, keys: dict, width_mm: int = 104,
            length_mm: int = 76) -> Image.Image:
    """The code at (40, 40) on a label of its own, as pelu-emu printed it."""
    label = pelu.Label(width_mm=width_mm, length_mm=length_mm)
    label.add(pelu.Code(x=40, y=40, **keys))
    with pelu.connect(emulator.uri) as printer:
        printer.print(label)
    emulator.finish()
    return emulator.image()


def symbol_box(image: Image.Image) -> tuple:
    """The box around the dots printed black."""
    box = image.point(lambda level: 255 if level < 128 else 0).getbbox()
    assert box is not None, "nothing printed"
    return box


def upright(image: Image.Image, keys: dict, margin: int = 20) -> Image.Image:
    """The code alone with a quiet zone, turned back as it was drawn
    (clockwise), so a reader in its plain mode finds it."""
    left, top, right, bottom = symbol_box(image)
    crop = image.crop((left - margin, top - margin, right + margin,
                       bottom + margin))
    return crop.rotate(keys.get("rotation", 0), expand=True, fillcolor=255)


@pytest.mark.parametrize("keys, reader_format, text, dmtx", READ_BACK,
                         ids=[case_id(row[0]) for row in READ_BACK])
def test_codes_read_back_from_the_printed_label(emulator, tmp_path, keys,
                                                reader_format, text, dmtx):
    code = upright(printed(emulator, keys), keys)
    found = zxingcpp.read_barcodes(code, is_pure=True)
    assert [(result.format.name, result.text) for result in found] == [
        (reader_format, text)]
    if dmtx:
        path = tmp_path / "code.png"
        code.save(path)
        read = subprocess.run(["dmtxread", "-n", str(path)],
                              capture_output=True, timeout=WAIT_SECONDS,
                              check=False)
        assert read.stdout.decode() == text + "\n"


def runs(line: list) -> list:
    """Lengths of the runs of equal dots along one line."""
    lengths = [1]
    for before, dot in zip(line, line[1:]):
        if dot == before:
            lengths[-1] += 1
        else:
            lengths.append(1)
    return lengths


# Codes of square modules, and MicroPDF417, which no reader here reads
# (zxing-cpp 1.4 has no MicroPDF417): every run of black or white along
# each row and column of dots is a whole number of modules.
MODULES = [
    {"symbology": "datamatrix", "data": "Hello", "module": 1},
    {"symbology": "datamatrix", "data": "Hello", "module": 7},
    {"symbology": "pdf417", "data": "Hello", "module": 3},
    {"symbology": "micropdf417", "data": "Hello MicroPDF417", "module": 3},
    {"symbology": "micropdf417", "data": "Hello", "module": 2,
     "columns": 4},
    {"symbology": "aztec", "data": "Hello", "module": 5},
    {"symbology": "databar-stacked-omni", "data": "(01)09506000134352",
     "module": 3},
]


@pytest.mark.parametrize("keys", MODULES, ids=case_id)
def test_every_module_is_whole_dots(emulator, keys):
    module = keys["module"]
    image = printed(emulator, keys).convert("1")
    left, top, right, bottom = symbol_box(image.convert("L"))
    code = image.crop((left, top, right, bottom))
    width, height = code.size
    assert width % module == 0 and height % module == 0
    dots = code.load()
    for y in range(height):
        row = [dots[x, y] for x in range(width)]
        assert all(run % module == 0 for run in runs(row)), f"row {y}"
    for x in range(width):
        column = [dots[x, y] for y in range(height)]
        assert all(run % module == 0 for run in runs(column)), f"column {x}"


@pytest.mark.parametrize("module", [2, 5])
def test_datamatrix_finder_edges_are_module_dots(emulator, module):
    image = printed(emulator, {"symbology": "datamatrix", "data": "123456",
                               "module": module})
    left, top, right, bottom = symbol_box(image)
    # 10 x 10 modules: the solid L on the left and bottom, and the timing
    # pattern of single modules along the top.
    assert (right - left, bottom - top) == (10 * module, 10 * module)
    black = [image.getpixel((x, top)) < 128 for x in range(left, right)]
    assert runs(black) == [module] * 10
    assert runs([image.getpixel((x, bottom - 1)) < 128
                 for x in range(left, right)]) == [10 * module]
    assert runs([image.getpixel((left, y)) < 128
                 for y in range(top, bottom)]) == [10 * module]


def test_a_linear_code_is_height_dots_high(emulator):
    image = printed(emulator, {"symbology": "gs1-128", "data": GS1,
                               "module": 3, "height": 123})
    left, top, right, bottom = symbol_box(image)
    assert bottom - top == 123
    assert all(run % 3 == 0 for run in runs(
        [image.getpixel((x, top + 60)) < 128 for x in range(left, right)]))


@pytest.mark.parametrize("rotation", [90, 180, 270])
@pytest.mark.parametrize("keys", [
    {"symbology": "datamatrix", "data": "turn", "module": 3},
    {"symbology": "databar-expanded", "data": "(10)AB", "height": 30},
], ids=case_id)
def test_a_turned_code_is_the_upright_one_turned_clockwise(
        emulator_factory, keys, rotation):
    upright_code, turned_code = (
        printed(emulator_factory(), {**keys, "rotation": degrees})
        for degrees in (0, rotation))
    expected = upright_code.crop(symbol_box(upright_code)).rotate(
        -rotation, expand=True)
    assert list(turned_code.crop(symbol_box(turned_code)).getdata()) == list(
        expected.getdata())


def refusal(tmp_path: Path, element: dict) -> str:
    path = tmp_path / "label.json"
    path.write_text(json.dumps({"elements": [
        {"type": "code", "x": 10, "y": 10, **element}]}), encoding="utf-8")
    with pytest.raises(pelu.LabelFileError) as raised:
        pelu.load_label(path)
    message = str(raised.value)
    assert message.startswith(f"{path}: /elements/0/")
    return message[len(f"{path}: "):]


GS1_REFUSALS = [
    ("bad check digit", "gs1-128", "(01)09506000134353(10)ABC",
     "AI (01): check digit is 2, not 3"),
    ("bad check digit, 02", "gs1-datamatrix", "(02)09506000134359",
     "AI (02): check digit is 2, not 9"),
    ("bad check digit, SSCC", "gs1-128", "(00)106141411234567890",
     "AI (00): check digit is 7, not 0"),
    ("bad check digit, DataBar", "databar", "(01)09506000134353",
     "AI (01): check digit is 2, not 3"),
    ("unknown AI", "gs1-128", "(89)1234", "invalid AI (89)"),
    ("bad month", "gs1-datamatrix", "(01)09506000134352(17)201331",
     "AI (17) position 3: Invalid month '13'"),
    ("bad day", "databar-expanded", "(11)230230",
     "AI (11) position 5: Invalid day '30'"),
    ("GTIN too short", "gs1-128", "(01)0950600013435",
     "invalid data length for AI (01)"),
    ("lot too long", "gs1-128", "(10)ABCDEFGHIJKLMNOPQRSTU",
     "invalid data length for AI (10)"),
    ("digits expected", "gs1-128", "(01)0950600013435X",
     "AI (01) position 14: Non-numeric character 'X'"),
    ("character beyond the GS1 set", "gs1-128", "(10)AB~C",
     "AI (10) position 3: Invalid CSET 82 character '~'"),
    ("no AI first", "gs1-128", "0109506000134352",
     "must start with an AI in parentheses"),
    ("AI of one digit", "gs1-128", "(1)23",
     "(1) is no AI: give 2 to 4 digits in parentheses"),
    ("AI without a value", "gs1-128", "(01)", "AI (01) has no value"),
    ("DataBar of more than a GTIN", "databar-stacked",
     "(01)09506000134352(10)ABC", "databar-stacked holds one GTIN"),
    ("DataBar of a short GTIN", "databar", "(01)0950600013435",
     "databar holds one GTIN, (01) and its 14 digits"),
]


@pytest.mark.parametrize("symbology, data, problem",
                         [row[1:] for row in GS1_REFUSALS],
                         ids=[row[0] for row in GS1_REFUSALS])
def test_gs1_data_is_checked_before_sending(tmp_path, symbology, data,
                                            problem):
    assert refusal(tmp_path, {"symbology": symbology, "data": data}
                   ).startswith(f"/elements/0/data: {json.dumps(data)}: "
                                f"{problem}")


OPTION_REFUSALS = [
    ({"symbology": "qr", "data": "x"},
     '/elements/0/symbology: "qr" is not one of datamatrix, gs1-datamatrix'),
    ({"symbology": "datamatrix", "data": "x", "module": 41},
     "/elements/0/module: must be a whole number from 1 to 40, not 41"),
    ({"symbology": "maxicode", "data": "x", "module": 5},
     "/elements/0/module: must be a whole number from 6 to 40, not 5"),
    ({"symbology": "maxicode", "data": "x", "mode": 2},
     "/elements/0/mode: must be a whole number from 4 to 6, not 2"),
    ({"symbology": "datamatrix", "data": "x", "size": "11x11"},
     '/elements/0/size: "11x11" is not auto or one of 10x10, 12x12'),
    ({"symbology": "datamatrix", "data": "x", "shape": "round"},
     '/elements/0/shape: must be "any" or "square"'),
    ({"symbology": "datamatrix", "data": "far too long for it",
      "size": "10x10"},
     '/elements/0/data: "far too long for it": input too long for '
     "selected symbol size"),
    ({"symbology": "datamatrix", "data": "x", "columns": 3},
     "/elements/0/columns: is not a known key here"),
    ({"symbology": "pdf417", "data": "x", "columns": 31},
     "/elements/0/columns: must be a whole number from 1 to 30, not 31"),
    ({"symbology": "pdf417", "data": "x", "security": 9},
     "/elements/0/security: must be a whole number from 0 to 8, not 9"),
    ({"symbology": "micropdf417", "data": "x", "columns": 5},
     "/elements/0/columns: must be a whole number from 1 to 4, not 5"),
    ({"symbology": "aztec", "data": "x", "compact": True, "layers": 5},
     "/elements/0/layers: must be a whole number from 1 to 4, not 5"),
    ({"symbology": "aztec", "data": "x", "compact": True},
     "/elements/0/compact: needs layers, 1 to 4"),
    ({"symbology": "aztec", "data": "x", "ecc_percent": 20},
     "/elements/0/ecc_percent: must be 10, 23, 36 or 50"),
    ({"symbology": "aztec", "data": "x", "layers": 3, "ecc_percent": 23},
     "/elements/0/ecc_percent: give layers or ecc_percent, not both"),
    ({"symbology": "databar-expanded-stacked", "data": GS1, "columns": 12},
     "/elements/0/columns: must be a whole number from 1 to 11, not 12"),
    ({"symbology": "gs1-128", "data": GS1, "height": 5},
     "/elements/0/height: must be a whole number from 10 to 2000, not 5"),
    ({"symbology": "aztec", "data": "x", "height": 50},
     "/elements/0/height: is not a known key here"),
    ({"symbology": "aztec", "data": "x", "rotation": 45},
     "/elements/0/rotation: must be 0, 90, 180 or 270"),
    ({"symbology": "aztec", "data": ""}, "/elements/0/data: is empty"),
    ({"symbology": "pdf417", "data": "wider than the label", "module": 20},
     "/elements/0/module: the code is "),
]


@pytest.mark.parametrize("element, message", OPTION_REFUSALS,
                         ids=[case_id(row[0]) for row in OPTION_REFUSALS])
def test_options_out_of_range_are_refused(tmp_path, element, message):
    assert refusal(tmp_path, element).startswith(message)


def test_a_refused_code_leaves_the_label_as_it_was():
    label = pelu.Label(width_mm=50, length_mm=30)
    with pytest.raises(pelu.InputError, match="check digit is 2, not 3"):
        label.add(pelu.Code(10, 10, "databar", "(01)09506000134353"))
    assert label.element_count == 0
    label.add(pelu.Code(10, 10, "databar", "(01)09506000134352"))
    assert label.element_count == 1


def test_the_docs_list_the_engines_symbologies(tmp_path):
    doc = (SOURCE / "docs" / "label-format.md").read_text(encoding="utf-8")
    table = doc.split("| Symbology | Drawn as | Options |", 1)[1]
    listed = re.findall(r"^\| `([a-z0-9-]+)` \|", table.split("\n\n")[0],
                        re.MULTILINE)
    message = refusal(tmp_path, {"symbology": "none", "data": "x"})
    engine = message.split("is not one of ", 1)[1].split(", ")
    assert listed == engine
