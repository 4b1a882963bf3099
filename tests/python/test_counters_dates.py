"""Counters and dates of label files from Python: each copy and each CSV
row read back from pelu-emu's PNGs, where a run stopped, dates as of a
given moment in every form the package takes, and the refusals."""

from __future__ import annotations

import datetime
import json
from pathlib import Path

import pytest

import pelu
from conftest import zbar


def serial_label(tmp_path: Path, copies: int = 3,
                 data: str = "{{SERIAL}}") -> Path:
    path = tmp_path / "serial.json"
    path.write_text(json.dumps({
        "width_mm": 60, "length_mm": 25, "copies": copies,
        "counters": {"SERIAL": {"start": 1, "width": 6}},
        "elements": [{"type": "barcode", "x": 20, "y": 20, "data": data,
                      "height": 80}]}))
    return path


def codes(emulator) -> list:
    return [zbar(png).decode().strip() for png in emulator.labels()]


def test_copies_then_a_run_that_goes_on(tmp_path, emulator):
    path = serial_label(tmp_path)
    first = pelu.load_label(path, start=41)
    assert first.copies == 3
    with pelu.connect(emulator.uri) as printer:
        printer.print(first)
        end = first.counters["SERIAL"]
        assert end == pelu.CounterEnd(43, "000043", 44)
        printer.print(pelu.load_label(path, start=end.next), copies=2)
    emulator.finish()
    assert codes(emulator) == [f"CODE-128:{n:06d}" for n in range(41, 46)]


def test_a_batch_goes_on_from_row_to_row(tmp_path, emulator):
    path = serial_label(tmp_path, copies=2, data="{{LOT}}-{{SERIAL}}")
    rows = tmp_path / "lots.csv"
    rows.write_text("LOT\nA\nB\n")
    batch = pelu.load_batch(path, rows, start={"SERIAL": 7})
    assert batch.counters == {"SERIAL": pelu.CounterEnd(10, "000010", 11)}
    assert batch[0].counters["SERIAL"].text == "000008"
    with pelu.connect(emulator.uri) as printer:
        assert printer.print_all(batch) == 2
    emulator.finish()
    assert codes(emulator) == ["CODE-128:A-000007", "CODE-128:A-000008",
                               "CODE-128:B-000009", "CODE-128:B-000010"]


DATED = {"dates": {"D": {"format": "%F %R %Z", "zone": "Europe/Berlin"}},
         "elements": [{"type": "text", "x": 1, "y": 1, "text": "[{{D}}]"}]}
BERLIN_SUMMER = datetime.timezone(datetime.timedelta(hours=2))


@pytest.mark.parametrize("date, shown", [
    ("2027-07-01T10:00", "2027-07-01 10:00 CEST"),
    (datetime.datetime(2027, 7, 1, 10, 0), "2027-07-01 10:00 CEST"),
    (datetime.datetime(2027, 7, 1, 8, 0, 30, 999,
                       tzinfo=datetime.timezone.utc), "2027-07-01 10:00 CEST"),
    (datetime.datetime(2027, 10, 31, 2, 30, tzinfo=BERLIN_SUMMER),
     "2027-10-31 02:30 CEST"),
    (datetime.datetime(2027, 10, 31, 1, 30, tzinfo=datetime.timezone.utc),
     "2027-10-31 02:30 CET"),
    (datetime.date(2027, 1, 31), "2027-01-31 00:00 CET"),
])
def test_dates_as_of_each_form(date, shown):
    stream = pelu.label_from_dict(DATED, date=date).stream()
    assert f"[{shown}]".encode() in stream


def test_dates_follow_the_clock_without_a_moment():
    label = pelu.label_from_dict({**DATED, "dates": {"D": {
        "format": "%Y", "zone": "UTC"}}})
    before = datetime.datetime.now(datetime.timezone.utc).year
    stream = label.stream()
    after = datetime.datetime.now(datetime.timezone.utc).year
    assert f"[{before}]".encode() in stream or f"[{after}]".encode() in stream


def test_a_label_without_counters_has_none():
    label = pelu.label_from_dict({"elements": []})
    assert label.counters == {}
    assert pelu.Label(width_mm=50, length_mm=30).counters == {}


@pytest.mark.parametrize("keywords, message", [
    ({"start": "5"}, "start is a whole number or a mapping of counter names "
                     "to numbers, not str"),
    ({"start": True}, "not bool"),
    ({"start": {"SERIAL": 1.5}}, "the start of counter SERIAL is a whole "
                                 "number, not 1.5"),
    ({"start": {3: 1}}, "a counter name is a str, not int"),
    ({"start": 2 ** 70}, "is a whole number, not"),
    ({"start": {"OTHER": 1}}, 'no counter "OTHER"; name one of SERIAL'),
    ({"start": -1}, "the start of SERIAL must be a whole number from 0"),
    ({"date": 20270131}, "date is a text such as \"2027-01-31T10:00\", a "
                         "datetime or a date, not int"),
    ({"date": "next week"}, '"next week" is no date'),
    ({"date": "2027\0-01-31"}, "not str"),
])
def test_starts_and_dates_of_the_wrong_kind_are_refused(tmp_path, keywords,
                                                        message):
    with pytest.raises(pelu.LabelFileError) as raised:
        pelu.load_label(serial_label(tmp_path), **keywords).stream()
    assert message in str(raised.value)
