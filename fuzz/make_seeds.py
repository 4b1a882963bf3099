#!/usr/bin/python3
"""Writes the hand-made seeds of the fuzz corpora: short printer streams
with every command of the language (good and malformed), a DejaVu face cut
down to a few characters, and call sequences for the builders. The stream of
the demo label (corpus/emulator_stream/demo_label.bin) was captured from
examples/demo_label on a loopback listener."""
import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    path = os.path.join(HERE, "corpus", target, name)
    with open(path, "wb") as f:
        f.write(data)


def emulator_seeds():
    graphic = b"Q10,20,2,2\r\xff\x00\x81\x18"
    streams = {
        "setup": b"^Q76,3\r^H10\r^S3\r",
        "setup_gap": b"^Q100,0,5\r^H-9\r^S:\r",
        "text": b"A2,30,28,1,1,0,0E,FROM: PELU\r\nV1,5,5,2,2,0,1E,X\r\n"
                b"ATF,5,6,133,133,0,0E,F,0,XY\r\nE\r\n",
        "barcode": b"BE,30,420,2,6,80,0,1,PELU-0001\r\n"
                   b"B1,1,1,2,6,80,1,0,12345670\r\nE\r\n",
        "qr": b"W640,420,5,2,M,8,5,4,0\r\nA\x00B\nE\r\n",
        "qr_rotated": b"W10,10,5,2,H,3,4,3,1\r\nabcE\r\n",
        "lines": b"Lo,10,20,110,23\r\nLo,10,20,13,120\r\nLo,50,0,30,2\r\nE\r\n",
        "graphic": graphic + b"\r\nE\r\n~S\r\n",
        "graphic_cut": b"Q0,0,4,100\r" + b"\xff" * 50,
        "two_labels": b"^Q30,2\rLo,0,0,5,5\r\nE\r\nA1,0,0,1,1,0,0E,B\r\nE\r\n",
        "malformed": b"Lo,99999999999,0,1,1\r\nZZZ\x01\r\nBE,10,20\r\n"
                     b"Q0,0,-1,5\r\nW1,1,5,2,X,8,0,1,0\r\nAE\r\n",
        "crlf_mix": b"Lo,1,1,2,2\n\rLo,3,3,4,4\r\r\nE\n",
    }
    for name, data in streams.items():
        write("emulator_stream", name + ".bin", b"\x05" + data)


def font_seeds():
    # A DejaVu face with a handful of glyphs: small enough to mutate fast,
    # with the tables (hinting, kerning, several character maps) of a real
    # font.
    subprocess.run(
        ["/usr/bin/python3", "-m", "fontTools.subset",
         "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
         "--text=Label 42, \u00e9t\u00e9 ~^{}|Wide \u20ac A",
         "--output-file=" + os.path.join(HERE, "corpus", "font",
                                         "dejavu_sans_subset.ttf"),
         "--layout-features=*", "--hinting"],
        check=True)
    fixtures = os.path.join(HERE, "..", "tests", "fixtures", "fonts")
    for name in sorted(os.listdir(fixtures)):
        if name.endswith((".ttf", ".otf")):
            with open(os.path.join(fixtures, name), "rb") as f:
                write("font", name, f.read())


def builder_seeds():
    # One call of every builder with small values, then every builder with
    # the edge values and strings full of separators.
    small = bytes([200, 0, 0, 0, 10])
    write("builders", "every_builder",
          b"".join(bytes([n]) + small * 12 for n in range(16)))
    write("builders", "edges",
          b"".join(bytes([n]) + bytes([11, 15, 16, 12, 3]) * 6 +
                   bytes([250, 60]) + b",\r\n" * 30 for n in range(16)))
    write("builders", "graphics",
          bytes([13, 1, 2, 255, 0, 0, 7, 208, 255, 0, 0, 0, 3]) + b"\xa5" * 800 +
          bytes([14, 1, 2, 255, 0, 0, 7, 208, 255, 0, 0, 0, 3]) + b"\x5a" * 800)


if __name__ == "__main__":
    emulator_seeds()
    font_seeds()
    builder_seeds()
