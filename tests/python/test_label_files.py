"""Label files and CSV batches in the JSON layout of the pelu tool."""

from __future__ import annotations

import json
import os
import re
import subprocess
from pathlib import Path

import pytest

import pelu
from conftest import zbar

SOURCE = Path(os.environ.get("PELU_SOURCE_DIR",
                             Path(__file__).resolve().parents[2]))
TOOL_LABELS = sorted((SOURCE / "examples" / "labels").glob("*.json"))


def write(tmp_path: Path, document: dict, name: str = "label.json") -> Path:
    path = tmp_path / name
    path.write_text(json.dumps(document), encoding="utf-8")
    return path


def test_fields_fill_every_string(tmp_path):
    path = write(tmp_path, {"length_mm": 30, "elements": [
        {"type": "text", "x": "{{x}}", "y": 10,
         "text": "Lot {{lot}}/{{ lot }}"},
        {"type": "barcode", "x": 10, "y": 60, "data": "{{lot}}"}]})
    label = pelu.load_label(path, {"lot": "A-17", "x": "25"})
    text, barcode = label.preview().report["elements"]
    assert text["text"] == "Lot A-17/A-17"
    assert text["x"] == 25
    assert barcode["data"] == "A-17"


BAD_FILES = [
    ("missing field", {"elements": [{"type": "text", "x": 1, "y": 1,
                                     "text": "{{who}}"}]},
     "/elements/0/text: field {{who}} has no value"),
    ("unknown key", {"elements": [{"type": "line", "x": 1, "y": 1,
                                   "length": 5, "colour": "red"}]},
     "/elements/0/colour: is not a known key here"),
    ("unknown type", {"elements": [{"type": "arrow"}]},
     '/elements/0/type: "arrow" is not one of line, box'),
    ("number out of range", {"elements": [{"type": "qr", "x": 1, "y": 1,
                                           "data": "a", "module": 99}]},
     "/elements/0/module: must be a whole number from 1 to 40, not 99"),
    ("text where a number goes", {"elements": [{"type": "box", "x": "left",
                                                "y": 1, "width": 9,
                                                "height": 9}]},
     '/elements/0/x: must be a whole number from 0 to 99999, not "left"'),
    ("bad barcode data", {"elements": [{"type": "barcode", "x": 1, "y": 1,
                                        "symbology": "ean8", "data": "12"}]},
     '/elements/0/data: "12" does not fit ean8'),
    ("bad hex", {"elements": [{"type": "qr", "x": 1, "y": 1,
                               "data_hex": "0g"}]},
     "/elements/0/data_hex: must be pairs of hex digits"),
    ("both sizes", {"width_mm": 50, "width_dots": 400, "elements": []},
     "/width_dots: give width_mm or width_dots, not both"),
    ("bad dpi", {"dpi": 250, "elements": []}, "/dpi: must be 203 or 300"),
    ("no elements", {"width_mm": 50}, "/elements: is missing"),
    ("missing image", {"elements": [{"type": "image", "x": 1, "y": 1,
                                     "file": "nowhere.png"}]},
     "/elements/0/file: cannot open image"),
]


@pytest.mark.parametrize("name, document, message", BAD_FILES,
                         ids=[row[0] for row in BAD_FILES])
def test_bad_label_files_name_file_element_and_problem(tmp_path, name,
                                                       document, message):
    path = write(tmp_path, document)
    with pytest.raises(pelu.LabelFileError) as raised:
        pelu.load_label(path)
    assert str(raised.value).startswith(f"{path}: ")
    assert message in str(raised.value)


def test_samples_fill_only_when_asked(tmp_path):
    path = write(tmp_path, {"samples": {"NAME": "Ada Lovelace"},
                            "elements": [{"type": "text", "x": 10, "y": 10,
                                          "text": "{{NAME}} / {{ROLE}}"}]})
    with pytest.raises(pelu.LabelFileError, match="field {{NAME}} has no"):
        pelu.load_label(path, {"ROLE": "Engineer"})
    label = pelu.load_label(path, {"ROLE": "Engineer"}, samples=True)
    assert printed_text(label) == "Ada Lovelace / Engineer"
    given = pelu.load_label(path, {"NAME": "Grace", "ROLE": "Admiral"},
                            samples=True)
    assert printed_text(given) == "Grace / Admiral"


def printed_text(label: pelu.Label) -> str:
    """The text of the label's first element, as the renderer read it."""
    return label.preview().report["elements"][0]["text"]


@pytest.mark.parametrize("samples, message", [
    (["Ada"], "/samples: must be an object of field names and texts"),
    ({"NAME": {"first": "Ada"}}, "/samples/NAME: must be a text"),
    ({"AGE": 36}, "/samples/AGE: must be a text"),
])
def test_samples_are_an_object_of_texts(tmp_path, samples, message):
    path = write(tmp_path, {"samples": samples, "elements": []})
    with pytest.raises(pelu.LabelFileError, match=message):
        pelu.load_label(path, samples=True)


@pytest.mark.parametrize("value, message", [
    (None, "field {{A}} has the value NoneType; give a text"),
    (["x"], "field {{A}} has the value list; give a text"),
])
def test_a_field_value_that_is_no_text_is_refused(value, message):
    document = {"elements": [{"type": "text", "x": 1, "y": 1,
                              "text": "{{A}}"}]}
    with pytest.raises(pelu.LabelFileError, match=re.escape(message)):
        pelu.label_from_dict(document, {"A": value})


def test_a_deep_document_from_python_is_refused():
    document: dict = {"elements": []}
    node = document
    for _ in range(100000):
        node["description"] = {}
        node = node["description"]
    with pytest.raises(pelu.LabelFileError,
                       match="nested more than 64 levels deep"):
        pelu.label_from_dict(document)


def test_not_json_is_named(tmp_path):
    path = tmp_path / "broken.json"
    path.write_text("{\"elements\": [}")
    with pytest.raises(pelu.LabelFileError, match="broken.json: not valid "
                                                  "JSON"):
        pelu.load_label(path)


def test_a_csv_batch_gives_one_label_per_row(emulator, tmp_path):
    path = write(tmp_path, {"width_mm": 60, "length_mm": 30, "elements": [
        {"type": "text", "x": 10, "y": 10, "text": "{{name}}"},
        {"type": "barcode", "x": 10, "y": 60, "data": "{{code}}",
         "narrow": 3, "height": 100}]})
    rows = tmp_path / "rows.csv"
    rows.write_text("name,code\n" + "".join(
        f"\"Item, {n}\",CODE-{n:03d}\n" for n in range(1, 21)))
    labels = pelu.load_batch(path, rows)
    with pelu.connect(emulator.uri) as printer:
        assert printer.print_all(labels) == 20
    emulator.finish()
    pngs = emulator.labels()
    assert len(pngs) == 20
    for n, png in enumerate(pngs, start=1):
        assert emulator.report(n)["elements"][0]["text"] == f"Item, {n}"
        assert f"CODE-128:CODE-{n:03d}".encode() in zbar(png)


def test_a_batch_is_a_sequence_of_its_rows_labels(tmp_path):
    path = write(tmp_path, {"length_mm": 20, "elements": [
        {"type": "text", "x": 10, "y": 10, "text": "{{name}} {{n}}"}]})
    rows = tmp_path / "rows.csv"
    rows.write_text("name,n\nAda,1\nGrace,2\nJürgen,3\n", encoding="utf-8")
    batch = pelu.load_batch(path, rows)
    streams = [label.stream() for label in batch]
    assert len(batch) == 3 and len(streams) == 3
    assert [b"Ada 1" in streams[0], b"Grace 2" in streams[1]] == [True] * 2
    assert batch[-1].stream() == streams[2]
    assert [label.stream() for label in batch[1:]] == streams[1:]
    with pytest.raises(IndexError):
        batch[3]
    assert pelu.read_csv(rows) == list(pelu.iter_csv(rows)) == [
        {"name": "Ada", "n": "1"}, {"name": "Grace", "n": "2"},
        {"name": "Jürgen", "n": "3"}]


def test_the_symbology_names_are_the_engines(tmp_path):
    names = pelu.symbologies()
    assert names[0] == "code128" and "ean13" in names
    for name in names:
        path = write(tmp_path, {"elements": [{"type": "barcode", "x": 1,
                                              "y": 1, "symbology": name,
                                              "data": "é"}]})
        with pytest.raises(pelu.LabelFileError, match=f"does not fit {name}"):
            pelu.load_label(path)


def test_a_bad_row_stops_the_batch_before_anything_is_sent(tmp_path):
    path = write(tmp_path, {"elements": [
        {"type": "barcode", "x": 10, "y": 60, "symbology": "ean13",
         "data": "{{code}}"}]})
    rows = tmp_path / "rows.csv"
    rows.write_text("code\n400638133393\n400638133393\n12x\n")
    with pytest.raises(pelu.LabelFileError) as raised:
        pelu.load_batch(path, rows)
    assert str(raised.value).startswith(f"{rows} row 4: {path}: ")
    assert '/elements/0/data: "12x" does not fit ean13' in str(raised.value)


@pytest.mark.parametrize("text, message", [
    ("a,b\n1\n", "line 2: the row has 1 fields, the header 2"),
    ("a,,c\n1,2,3\n", "line 1: a column has no name"),
    ("a,b\n", "no rows below the header"),
    ("", "no header row"),
])
def test_bad_csv_files_are_named(tmp_path, text, message):
    path = write(tmp_path, {"elements": []})
    rows = tmp_path / "rows.csv"
    rows.write_text(text)
    with pytest.raises(pelu.LabelFileError, match=message):
        pelu.load_batch(path, rows)


def _tool_bytes(tmp_path: Path, arguments: list) -> bytes:
    output = tmp_path / "from-tool.bin"
    finished = subprocess.run(
        [os.environ["PELU_TOOL"], "print", *arguments, "--to",
         f"file:{output}"], capture_output=True, text=True, timeout=120,
        check=False)
    assert finished.returncode == 0, finished.stderr
    return output.read_bytes()


def _python_bytes(tmp_path: Path, labels: list) -> bytes:
    output = tmp_path / "from-python.bin"
    with pelu.connect(f"file:{output}") as printer:
        printer.print_all(labels)
    return output.read_bytes()


@pytest.mark.skipif(not TOOL_LABELS, reason="no label files of the tool")
@pytest.mark.parametrize("path", TOOL_LABELS, ids=lambda p: p.name)
def test_the_tools_label_files_send_what_the_tool_sends(tmp_path, path):
    document = json.loads(path.read_text(encoding="utf-8"))
    # Counters and dates fill their fields themselves.
    own = set(document.get("counters", {})) | set(document.get("dates", {}))
    values = {name: f"PX{n:08d}" for n, name in
              enumerate(sorted(_field_names(document) - own))}
    label = pelu.load_label(path, values)
    sets = [argument for name, value in values.items()
            for argument in ("--set", f"{name}={value}")]
    assert _python_bytes(tmp_path, [label]) == _tool_bytes(
        tmp_path, [str(path), *sets])


def test_a_csv_batch_sends_what_the_tool_sends(tmp_path):
    label_file = SOURCE / "examples" / "labels" / "shipping.json"
    rows = SOURCE / "examples" / "labels" / "shipping.csv"
    if not rows.exists():
        pytest.skip("no shipping batch of the tool")
    labels = pelu.load_batch(label_file, rows)
    assert len(labels) > 1
    assert _python_bytes(tmp_path, labels) == _tool_bytes(
        tmp_path, [str(label_file), "--csv", str(rows)])


def _field_names(node) -> set:
    import re
    if isinstance(node, str):
        return set(re.findall(r"\{\{\s*([A-Za-z_][A-Za-z0-9_.-]*)\s*\}\}",
                              node))
    items = node.values() if isinstance(node, dict) else (
        node if isinstance(node, list) else [])
    return set().union(set(), *(_field_names(item) for item in items))


@pytest.mark.parametrize("call, message", [
    (lambda: pelu.load_label(None), "the label file is a path, not NoneType"),
    (lambda: pelu.load_label("label\0.json"), 'the label file "label\\x00'
                                              '.json" holds a NUL'),
    (lambda: pelu.read_csv(5), "the CSV file is a path, not int"),
    (lambda: pelu.label_from_dict({"elements": []}, "NAME=Ada"),
     "field values are a mapping of names to texts, not str"),
])
def test_paths_and_values_of_the_wrong_kind_are_refused(call, message):
    with pytest.raises(pelu.LabelFileError) as raised:
        call()
    assert message in str(raised.value)
