"""Label files: the JSON layout the ``pelu`` tool reads, with ``{{NAME}}``
fields filled from values or from the rows of a CSV file. The label engine
reads and checks them, by the same rules and with the same messages as the
tool.

A mistake raises :class:`LabelFileError` naming the file, the element as a
JSON pointer (``/elements/2/x``) and what is wrong, before anything is sent.
"""

from __future__ import annotations

import collections.abc
import ctypes
import datetime
import json
import os
import weakref
from typing import Any, Dict, Iterator, List, Mapping, Optional, Tuple, Union

from . import _native
from .errors import LabelFileError, quoted
from .label import Handle, Label, Maker, _Borrowed, _Owned, made


def _file_name(path: Any, what: str) -> str:
    try:
        name = os.fspath(path)
    except TypeError:
        raise LabelFileError(f"the {what} is a path, not "
                             f"{type(path).__name__}") from None
    if isinstance(name, bytes):
        name = os.fsdecode(name)
    if "\0" in name:
        raise LabelFileError(f"the {what} {quoted(name)} holds a NUL")
    return name


def _field_values(values: Optional[Mapping[str, Any]]) -> Dict[bytes, bytes]:
    """The values as the engine takes them: texts, numbers written out."""
    if values is None:
        return {}
    if not isinstance(values, collections.abc.Mapping):
        raise LabelFileError(f"field values are a mapping of names to "
                             f"texts, not {type(values).__name__}")
    converted = {}
    for name, value in values.items():
        if not isinstance(name, str):
            raise LabelFileError(f"a field name is a str, not "
                                 f"{type(name).__name__}")
        if isinstance(value, bool) or not isinstance(value,
                                                     (str, int, float)):
            raise LabelFileError(f"field {{{{{name}}}}} has the value "
                                 f"{type(value).__name__}; give a text")
        text = str(value)
        if "\0" in name or "\0" in text:
            raise LabelFileError(f"field {quoted(name)} holds a NUL")
        converted[name.encode()] = text.encode("utf-8", "surrogatepass")
    return converted


# Where counters start: a number for the label's only counter, or counter
# names and numbers.
Starts = Union[None, int, Mapping[str, int]]
# Dates "as of": "2027-01-31T10:00" (each date's own zone), a datetime (with
# a tzinfo an instant, else a wall time) or a date (its midnight).
AsOf = Union[None, str, datetime.date]

_LONGEST = 2 ** 63 - 1


def _counter_starts(start: Starts) -> List[Tuple[Optional[bytes], int]]:
    if start is None:
        return []
    given: Mapping[Any, Any] = {None: start} if isinstance(start, int) \
        else start
    if isinstance(start, bool) or not isinstance(given,
                                                 collections.abc.Mapping):
        raise LabelFileError(f"start is a whole number or a mapping of "
                             f"counter names to numbers, not "
                             f"{type(start).__name__}")
    starts = []
    for name, value in given.items():
        if name is not None and not isinstance(name, str):
            raise LabelFileError(f"a counter name is a str, not "
                                 f"{type(name).__name__}")
        if isinstance(value, bool) or not isinstance(value, int) or \
                not -_LONGEST <= value <= _LONGEST:
            raise LabelFileError(f"the start of counter {name or ''} is a "
                                 f"whole number, not {value!r}")
        starts.append((None if name is None else name.encode(), value))
    return starts


def _as_of(date: AsOf) -> Optional[bytes]:
    if date is None:
        return None
    if isinstance(date, datetime.datetime):
        return date.isoformat(timespec="seconds").encode()
    if isinstance(date, datetime.date):
        return date.isoformat().encode()
    if isinstance(date, str) and "\0" not in date:
        return date.encode()
    raise LabelFileError(f"date is a text such as \"2027-01-31T10:00\", a "
                         f"datetime or a date, not {type(date).__name__}")


class _Changing:
    """Counter starts and the moment of the dates, as the engine takes
    them."""

    def __init__(self, start: Starts = None, date: AsOf = None) -> None:
        self.starts = _counter_starts(start)
        self.date = _as_of(date)

    def apply(self, native: "ctypes.CDLL", handle: Handle) -> None:
        for name, value in self.starts:
            _native.engine_call(native.pelu_label_set_counter_start, handle,
                                name, value, input_class=LabelFileError)
        if self.date is not None:
            _native.engine_call(native.pelu_label_set_date, handle,
                                self.date, input_class=LabelFileError)


def _filled(native: "ctypes.CDLL", read: Maker, values: Dict[bytes, bytes],
            samples: bool, changing: _Changing) -> Handle:
    def fill(handle: Handle) -> None:
        for name, value in values.items():
            _native.engine_call(native.pelu_label_set_field, handle, name,
                                value, input_class=LabelFileError)
        if samples:
            _native.engine_call(native.pelu_label_use_samples, handle, 1,
                                input_class=LabelFileError)
        changing.apply(native, handle)
    return made(native, read, fill)


def _checked_label(make: Maker) -> Label:
    """A Label on the engine label ``make`` makes, checked whole."""
    def checked(native: "ctypes.CDLL") -> Handle:
        return made(native, make, lambda handle: _native.engine_call(
            native.pelu_label_check, handle, input_class=LabelFileError))
    return Label._from_engine(checked)


def _reader(name: str) -> Maker:
    return lambda native: _native.engine_handle(
        native.pelu_label_read_file, os.fsencode(name),
        input_class=LabelFileError)


def load_label(path: "str | os.PathLike[str]",
               values: Optional[Mapping[str, Any]] = None, *,
               samples: bool = False, start: Starts = None,
               date: AsOf = None) -> Label:
    """Reads a label file into a :class:`Label`, filling its ``{{NAME}}``
    fields from ``values`` and, with ``samples``, the rest from the file's
    own ``samples``. ``start`` overrides where its counters start (a number
    for its only counter, or a mapping of names to numbers); ``date`` fixes
    the moment its dates show instead of the clock."""
    read = _reader(_file_name(path, "label file"))
    fields = _field_values(values)
    changing = _Changing(start, date)
    return _checked_label(lambda native: _filled(native, read, fields,
                                                 samples, changing))


def label_from_dict(document: Any, values: Optional[Mapping[str, Any]] = None,
                    *, source: str = "label", directory: str = ".",
                    samples: bool = False, start: Starts = None,
                    date: AsOf = None) -> Label:
    """A :class:`Label` from a parsed label document (the JSON layout of
    the ``pelu`` tool's label files), its fields filled from ``values``,
    and with ``samples`` from the label's own sample values for the fields
    ``values`` leaves out. Relative image and font paths are taken from
    ``directory``; messages name the label ``source``. ``start`` and
    ``date`` are those of :func:`load_label`."""
    text = _json_text(document, source)
    fields = _field_values(values)
    changing = _Changing(start, date)
    name = c_path(source, "source")
    folder = c_path(directory, "directory")

    def read(native: "ctypes.CDLL") -> Handle:
        return _native.engine_handle(native.pelu_label_read_string, text,
                                     len(text), name, folder,
                                     input_class=LabelFileError)
    return _checked_label(lambda native: _filled(native, read, fields,
                                                 samples, changing))


def c_path(value: Any, what: str) -> bytes:
    return os.fsencode(_file_name(value, what))


def _json_text(document: Any, source: str) -> bytes:
    try:
        return json.dumps(document, ensure_ascii=False).encode(
            "utf-8", "surrogatepass")
    except RecursionError:
        # Far deeper than any label file may nest; the engine names the
        # bound for a document it is given.
        return _deep_document()
    except (TypeError, ValueError) as error:
        raise LabelFileError(f"{source}: not a JSON document: "
                             f"{error}") from None


def _deep_document() -> bytes:
    depth = _native.limit("nesting") + 1
    return b'{"elements": [' + b"[" * depth + b"]" * depth + b"]}"


class _Csv:
    """A CSV file read and checked whole by the engine."""

    def __init__(self, path: Any) -> None:
        name = c_path(path, "CSV file")
        with _native.engine_calls() as native:
            self.handle = _native.engine_handle(
                native.pelu_label_csv_open, name, input_class=LabelFileError)
        weakref.finalize(self, _free, "pelu_label_csv_free", self.handle)

    def rows(self) -> Iterator[Dict[str, str]]:
        with _native.engine_calls() as native:
            columns = [native.pelu_label_csv_column(self.handle, index)
                       for index in range(
                           native.pelu_label_csv_column_count(self.handle))]
            count = native.pelu_label_csv_row_count(self.handle)
        for row in range(count):
            with _native.engine_calls() as native:
                yield {column.decode(): native.pelu_label_csv_value(
                    self.handle, row, column).decode() for column in columns}


def _free(call: str, handle: Handle) -> None:
    with _native.calls_lock:
        getattr(_native.engine(), call)(handle)


def read_csv(path: "str | os.PathLike[str]") -> List[Dict[str, str]]:
    """The rows of a CSV file as dicts, the header row naming the fields.

    Raises :class:`LabelFileError` naming the line for an unreadable file, a
    nameless or repeated column, a row with another number of fields than
    the header, a stray quote, a file without rows or beyond the bounds.
    """
    return list(iter_csv(path))


def iter_csv(path: "str | os.PathLike[str]") -> Iterator[Dict[str, str]]:
    """The rows of a CSV file one by one, as :func:`read_csv` gives them;
    the whole file is checked before the first row."""
    return _Csv(path).rows()


class Batch(collections.abc.Sequence):
    """The labels of a CSV batch, one per row, every one checked already.
    A sequence: iterate over it, index it, take its ``len``."""

    def __init__(self, label_name: str, csv_path: Any,
                 values: Dict[bytes, bytes], changing: _Changing) -> None:
        self._base = _filled_base(label_name, values, changing)
        with _native.engine_calls() as native:
            self._label = _Owned(self._base(native))
            self._csv = _Csv(csv_path)
            self.handle = _native.engine_handle(
                native.pelu_label_batch_new, self._label.handle,
                self._csv.handle, input_class=LabelFileError)
            self._count = native.pelu_label_batch_count(self.handle)
        # Registered last, so freed first: the batch before the label and
        # the CSV file it was made of.
        weakref.finalize(self, _free, "pelu_label_batch_free", self.handle)

    def __len__(self) -> int:
        return self._count

    @property
    def counters(self) -> Dict[str, Any]:
        """Where the batch's counters stopped, as :attr:`Label.counters`
        tells them: its last row's."""
        return self[-1].counters if self._count else {}

    def __getitem__(self, index: Any) -> Any:
        if isinstance(index, slice):
            return [self[i] for i in range(*index.indices(self._count))]
        if not -self._count <= index < self._count:
            raise IndexError("batch index out of range")
        row = index % self._count
        with _native.engine_calls() as native:
            handle = native.pelu_label_batch_label(self.handle, row)
        # A row's label takes no elements by calls; were its list changed
        # by hand, the file's label made again says so.
        return Label._from_engine(self._base, _Borrowed(handle, self))


def _filled_base(name: str, values: Dict[bytes, bytes],
                 changing: _Changing) -> Maker:
    read = _reader(name)
    return lambda native: _filled(native, read, values, False, changing)


def load_batch(label_path: "str | os.PathLike[str]",
               csv_path: "str | os.PathLike[str]",
               values: Optional[Mapping[str, Any]] = None, *,
               start: Starts = None, date: AsOf = None) -> Batch:
    """One label per CSV row, each row's columns filling the fields that
    ``values`` leaves out. Every row is checked before the batch is
    returned, so a batch is printed whole or not at all; a bad row is named
    by its number. Counters go on from row to row, from ``start`` if given;
    dates read once per batch show the same moment on every row, ``date``
    if given."""
    name = _file_name(label_path, "label file")
    return Batch(name, csv_path, _field_values(values),
                 _Changing(start, date))
