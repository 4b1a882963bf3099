"""What the machine offers labels, as the package lists it: the same list
the pelu tool prints, from the same engine."""

from __future__ import annotations

import json
import os
import subprocess

import pytest

import pelu

TOOL = os.environ.get("PELU_TOOL", "")


def tool_fonts(*args: str) -> list:
    result = subprocess.run([TOOL, "fonts", "--json", *args],
                            stdout=subprocess.PIPE, check=True, timeout=60)
    return [pelu.Font(font["family"], font["style"], font["file"],
                      tuple(font["scripts"]))
            for font in json.loads(result.stdout)]


@pytest.mark.parametrize("script,family", [
    (None, None), ("latin", None), ("arabic", "sans"), (None, "DEJAVU"),
    ("han", None)])
def test_fonts_are_the_tools_list(script, family):
    args = ((["--script", script] if script else []) +
            (["--family", family] if family else []))
    assert pelu.fonts(script=script, family=family) == tool_fonts(*args)


def test_the_build_fonts_are_listed_with_their_scripts():
    dejavu = [font for font in pelu.fonts(family="DejaVu Sans")
              if font.file.endswith("/DejaVuSans.ttf")]
    assert len(dejavu) == 1
    assert {"latin", "greek", "cyrillic"} <= set(dejavu[0].scripts)
    assert set(dejavu[0].scripts) <= set(pelu.font_scripts())
