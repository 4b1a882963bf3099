"""libpelu from Python: thermal label printers over TCP, USB or a file.

::

    import pelu

    label = pelu.Label(width_mm=100, length_mm=50)
    label.text(20, 20, "Hello")
    label.qr(20, 80, "https://example.com")
    with pelu.connect("tcp://127.0.0.1:9100") as printer:
        printer.print(label)

The package calls libpelu.so.1 and its label engine libpelu-label.so.1
through ctypes: the installed libraries, or the files named by the
environment variables ``PELU_LIBRARY`` and ``PELU_LABEL_LIBRARY``.
"""

from .errors import (FontError, InputError, LabelFileError,
                     LibraryNotFoundError, PeluError, ResourceError,
                     TransportError)
from .images import Bitmap
from .label import (Barcode, Box, Circle, Code, CounterEnd, Element, Ellipse,
                    Image, KeyedElement, Label, Line, Preview, QrCode,
                    StockSize, Text, TextBox, TrueTypeText, stock_sizes,
                    symbologies)
from .label_file import (Batch, iter_csv, label_from_dict, load_batch,
                         load_label, read_csv)
from .printer import DEFAULT_URI, Printer, Status, connect, parse_uri
from .system import Font, UsbPrinter, devices, font_scripts, fonts

__version__ = "1.0.0"

__all__ = [
    "Barcode", "Batch", "Bitmap", "Box", "Circle", "Code", "CounterEnd",
    "DEFAULT_URI", "Element", "Ellipse", "Font", "FontError", "Image",
    "InputError", "KeyedElement", "Label", "LabelFileError",
    "LibraryNotFoundError", "Line", "PeluError", "Preview", "Printer",
    "QrCode", "ResourceError", "Status", "StockSize", "Text", "TextBox",
    "TransportError", "TrueTypeText", "UsbPrinter", "connect", "devices",
    "font_scripts", "fonts", "iter_csv", "label_from_dict", "load_batch",
    "load_label", "parse_uri", "read_csv", "stock_sizes", "symbologies",
]
