"""What the machine offers labels: its installed fonts and its USB
printers."""

import ctypes
import os
from typing import List, NamedTuple, Optional, Tuple

from . import _native


class Font(NamedTuple):
    """An installed font with TrueType or CFF outlines, as fontconfig
    offers it, and the scripts its character map covers ("latin",
    "greek", ...; see :func:`font_scripts`)."""
    family: str
    style: str
    file: str
    scripts: Tuple[str, ...]


def _text(raw: Optional[bytes]) -> str:
    # Names and paths are the system's bytes; a path keeps them as the
    # file system does.
    return os.fsdecode(raw or b"")


def fonts(script: Optional[str] = None,
          family: Optional[str] = None) -> List[Font]:
    """The installed fonts, sorted by family, style and file; only those
    covering ``script`` and whose family holds ``family`` (in any case)
    when given."""
    with _native.engine_calls() as native:
        handle = _native.engine_handle(native.pelu_label_fonts_list)
        try:
            listed = [
                Font(_text(native.pelu_label_fonts_family(handle, i)),
                     _text(native.pelu_label_fonts_style(handle, i)),
                     _text(native.pelu_label_fonts_file(handle, i)),
                     tuple(_text(native.pelu_label_fonts_scripts(
                         handle, i)).split()))
                for i in range(native.pelu_label_fonts_count(handle))]
        finally:
            native.pelu_label_fonts_free(handle)
    return [font for font in listed
            if (script is None or script in font.scripts) and
            (family is None or family.lower() in font.family.lower())]


def font_scripts() -> List[str]:
    """The names of the scripts that :func:`fonts` tells apart."""
    with _native.engine_calls() as native:
        names = []
        while (name := native.pelu_label_font_script_name(len(names))):
            names.append(name.decode())
        return names


class UsbPrinter(NamedTuple):
    """A USB printer present: ``uri`` prints on it (``usb://VVVV:PPPP``);
    the strings are "" when the device has none or may not be opened."""
    uri: str
    vendor_id: int
    product_id: int
    bus: int
    address: int
    printer_class: bool
    manufacturer: str
    product: str
    serial: str


def _printer(record: "_native.UsbDeviceRecord") -> UsbPrinter:
    return UsbPrinter(
        f"usb://{record.vendor_id:04x}:{record.product_id:04x}",
        record.vendor_id, record.product_id, record.bus, record.address,
        bool(record.printer_class), record.manufacturer.decode("ascii", "replace"),
        record.product.decode("ascii", "replace"),
        record.serial.decode("ascii", "replace"))


def devices() -> List[UsbPrinter]:
    """The USB printers present, in bus and address order: the devices with
    a printer-class interface, and the one with the ids ``usb`` opens."""
    capacity = 8
    while True:
        records = (_native.UsbDeviceRecord * capacity)()
        records[0].size = ctypes.sizeof(_native.UsbDeviceRecord)
        with _native.calls_lock:
            native = _native.library()
            _native.clear_errors()
            count = native.pelu_usb_list(records, capacity)
            if count < 0:
                raise _native.failure("cannot list the USB printers")
        if count <= capacity:
            return [_printer(records[i]) for i in range(count)]
        capacity = count
