"""A person designs the shipping label in pelu design, from an empty 4 x 6 in
label to a printed one, without touching the JSON: every element is added
with the page's Add control, its keys typed or chosen in the property panel
the engine's table builds, one dragged into place; then the label is saved
and printed to a real pelu-emu. The printed PNG is read back with zbarimg
and tesseract and must be the designer's image dot for dot.

Environment (CTest sets it): PELU, PELU_EMU, and DESIGN_SCREENSHOT, where
the page's screenshot of the finished label is written.
"""

import json
import os
import subprocess

import pytest
from PIL import Image, ImageChops
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

from design_page import WAIT, Designer, open_page, start_browser, wait_settled
from design_test import (PELU, Emulator, control, label_in_page, ocr,
                         retype, save_and_wait, select_element, shown_image)

TRACKING = "PX10000001"
TRACKING_URL = "https://example.com/track/PX10000001"

# What the person adds, in order, and the keys set on each: text is typed,
# a choice is picked from its list.
ELEMENTS = [
    ("box", {"x": "16", "y": "16", "width": "780", "height": "1186",
             "thickness": "4"}),
    ("text", {"x": "40", "y": "40", "text": "SHIP TO", "font": "4",
              "scale_x": "2", "scale_y": "2"}),
    ("ttf", {"x": "40", "y": "110", "text": "Ada Lovelace",
             "size_pt": "24"}),
    ("ttf", {"x": "40", "y": "190", "text": "12 Analytical Way",
             "size_pt": "18"}),
    ("ttf", {"x": "40", "y": "250", "text": "London", "size_pt": "18"}),
    ("barcode", {"x": "60", "y": "360", "data": TRACKING, "narrow": "3",
                 "height": "160"}),
    ("qr", {"x": "480", "y": "700", "data": TRACKING_URL, "module": "8",
            "level": "Q"}),
    ("textbox", {"x": "40", "y": "1000", "width": "720", "height": "160",
                 "text": "Handle with care. Keep dry.", "size_pt": "20",
                 "align": "center"}),
]
QR_DRAGGED_DOTS = (-40, 20)


@pytest.fixture(scope="module")
def browser(tmp_path_factory):
    driver = start_browser(tmp_path_factory.mktemp("profile"))
    yield driver
    driver.quit()


def add(driver, element_type):
    Select(driver.find_element(By.ID, "add-type")).select_by_value(
        element_type)
    driver.find_element(By.ID, "add").click()
    wait_settled(driver)


def set_key(driver, key, value):
    field = control(driver, key)
    if field.tag_name == "select":
        Select(field).select_by_value(value)
        wait_settled(driver)
    else:
        retype(driver, key, value)


def decoded(path):
    found = subprocess.run(["zbarimg", "--quiet", str(path)],
                           capture_output=True, text=True, timeout=WAIT,
                           check=False)
    return set(found.stdout.splitlines())


def test_designs_and_prints_the_shipping_label(browser, tmp_path):
    new = tmp_path / "new.json"
    designer = Designer(PELU, new, "--stock", "4x6")
    try:
        open_page(browser, designer)
        Select(browser.find_element(By.ID, "zoom")).select_by_visible_text(
            "50%")
        offered = [option.get_attribute("value") for option in Select(
            browser.find_element(By.ID, "add-type")).options]
        assert {"box", "text", "ttf", "textbox", "barcode", "qr", "code",
                "ellipse", "circle", "line", "image"} <= set(offered)
        for element_type, keys in ELEMENTS:
            add(browser, element_type)
            for key, value in keys.items():
                set_key(browser, key, value)
        qr_index = [kind for kind, _ in ELEMENTS].index("qr")
        qr_box = browser.find_element(
            By.CSS_SELECTOR, f"#boxes [data-index='{qr_index}']")
        ActionChains(browser).click_and_hold(qr_box).move_by_offset(
            QR_DRAGGED_DOTS[0] // 2, QR_DRAGGED_DOTS[1] // 2).release() \
            .perform()
        wait_settled(browser)
        assert browser.execute_script("return window.designer.error") is None
        assert save_and_wait(browser) == "saved " + str(new)
        saved = json.loads(new.read_text())
        assert saved == label_in_page(browser)
        assert saved["stock"] == "4x6"
        assert [e["type"] for e in saved["elements"]] == \
            [kind for kind, _ in ELEMENTS]
        qr = saved["elements"][qr_index]
        assert (qr["x"], qr["y"]) == (480 + QR_DRAGGED_DOTS[0],
                                      700 + QR_DRAGGED_DOTS[1])
        assert saved["elements"][1]["text"] == "SHIP TO"

        # The printer holds a roll of 4 in labels: the wire format sends the
        # length, the width is the roll's.
        emulator = Emulator(tmp_path, "--width-mm", "101.6")
        try:
            printer = browser.find_element(By.ID, "printer")
            printer.clear()
            printer.send_keys(emulator.uri)
            browser.find_element(By.ID, "print-label").click()
            result = browser.find_element(By.ID, "print-result")
            WebDriverWait(browser, WAIT).until(
                lambda d: "sent" in result.text or
                "bad" in result.get_attribute("class"))
            assert result.text == "1 label sent to " + emulator.uri
            emulator.finish()
        finally:
            emulator.stop()
        printed_path = emulator.out / "label-0001.png"
        printed = Image.open(printed_path).convert("L")
        shown = shown_image(browser).convert("L")
        assert printed.size == shown.size
        assert ImageChops.difference(printed, shown).getbbox() is None

        assert {"CODE-128:" + TRACKING, "QR-Code:" + TRACKING_URL} <= \
            decoded(printed_path)
        address = ocr(printed.crop((30, 30, 780, 340)), tmp_path / "top.png")
        for words in ["SHIP TO", "Ada Lovelace", "12 Analytical Way",
                      "London"]:
            assert words in address, address
        care = ocr(printed.crop((30, 990, 780, 1170)), tmp_path / "care.png")
        assert "Handle with care. Keep dry." in care, care

        screenshot = os.environ.get("DESIGN_SCREENSHOT")
        if screenshot:
            select_element(browser, len(ELEMENTS) - 1)
            browser.save_screenshot(screenshot)
    finally:
        designer.stop()
