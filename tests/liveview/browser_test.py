#!/usr/bin/env python3
"""pelu-emu's live view in headless Chromium, driven by Selenium.

Opens the page, prints labels through libpelu (print_label), and checks
that each appears without a reload within two seconds at the PNG's own
size, that selecting an element shows its fields, and that a malformed
label's warnings are shown. Writes a screenshot of the view.

  browser_test.py --emulator PATH --printer PATH --screenshot PATH.png
"""

import argparse
import os
import queue
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

APPEARS_WITHIN = 2  # seconds from the printed label to its card, loaded
START_PATIENCE = 30  # seconds for a program or the browser to come up


class Emulator:
    """pelu-emu on ephemeral loopback ports, printer and HTTP."""

    def __init__(self, program, directory):
        port_file = os.path.join(directory, "port")
        self.process = subprocess.Popen(
            [program, "--listen", "127.0.0.1:0", "--port-file", port_file,
             "--http", "127.0.0.1:0", "--out",
             os.path.join(directory, "out")],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._read_errors, daemon=True).start()
        self.url = self._wait_for_live_view()
        deadline = time.monotonic() + START_PATIENCE
        while not os.path.exists(port_file):
            if time.monotonic() > deadline:
                raise AssertionError("pelu-emu wrote no port file")
            time.sleep(0.05)
        with open(port_file) as f:
            self.printer_port = int(f.read())

    def _read_errors(self):
        for line in self.process.stderr:
            self.lines.put(line)
        self.lines.put(None)

    def _wait_for_live_view(self):
        marker = "live view on "
        deadline = time.monotonic() + START_PATIENCE
        while True:
            try:
                line = self.lines.get(
                    timeout=max(0.1, deadline - time.monotonic()))
            except queue.Empty:
                line = None
            if line is None:
                raise AssertionError("pelu-emu did not start its live view")
            if marker in line:
                return line.split(marker, 1)[1].strip()

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def start_browser(profile):
    chromium = shutil.which("chromium")
    driver_program = shutil.which("chromedriver")
    if not chromium or not driver_program:
        raise AssertionError("chromium and chromedriver must be on PATH")
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for flag in ["--headless", "--disable-gpu", "--disable-quic",
                 "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync",
                 f"--user-data-dir={profile}", "--window-size=1400,1000"]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    driver = webdriver.Chrome(service=Service(driver_program), options=options)
    driver.set_page_load_timeout(START_PATIENCE)
    driver.set_script_timeout(START_PATIENCE)
    return driver


def print_label(printer, emulator, kind):
    subprocess.run([printer, "127.0.0.1", str(emulator.printer_port), kind],
                   check=True, timeout=START_PATIENCE)


def png_size(url):
    with urllib.request.urlopen(url, timeout=START_PATIENCE) as reply:
        header = reply.read(24)
    assert header[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    return struct.unpack(">II", header[16:24])


def wait_for_card(driver, number):
    """The card of label `number` once its image has loaded."""
    def loaded(driver):
        cards = driver.find_elements(By.ID, f"label-{number}")
        if not cards:
            return False
        image = cards[0].find_element(By.TAG_NAME, "img")
        done = driver.execute_script(
            "return arguments[0].complete && arguments[0].naturalWidth > 0",
            image)
        return cards[0] if done else False
    started = time.monotonic()
    try:
        card = WebDriverWait(driver, APPEARS_WITHIN, 0.02).until(loaded)
    except Exception:
        raise AssertionError(
            f"label {number} did not appear within {APPEARS_WITHIN} s")
    print(f"browser_test: label {number} shown "
          f"{(time.monotonic() - started) * 1000:.0f} ms after it was printed")
    return card


def check_label_appears(driver, emulator, printer):
    driver.execute_script("window.notReloaded = true")
    print_label(printer, emulator, "good")
    card = wait_for_card(driver, 1)
    assert driver.execute_script("return window.notReloaded === true"), \
        "the page was reloaded"
    image = card.find_element(By.TAG_NAME, "img")
    natural = driver.execute_script(
        "return [arguments[0].naturalWidth, arguments[0].naturalHeight]",
        image)
    expected = png_size(emulator.url + "labels/1.png")
    assert tuple(natural) == expected, f"image {natural}, PNG {expected}"
    shown = (image.size["width"], image.size["height"])
    assert shown == expected, f"shown at {shown} at 100 %, PNG {expected}"
    return card, expected


def check_fields_shown(card):
    entries = card.find_elements(By.CSS_SELECTOR, ".elements li")
    text_entry = next(e for e in entries if "LIVE VIEW" in e.text)
    text_entry.click()
    fields = card.find_element(By.CSS_SELECTOR, ".fields")
    assert fields.is_displayed(), "no fields shown for the selected element"
    pairs = dict(zip(
        [t.text for t in fields.find_elements(By.TAG_NAME, "dt")],
        [d.text for d in fields.find_elements(By.TAG_NAME, "dd")]))
    assert pairs.get("type") == "text", pairs
    assert pairs.get("text") == "LIVE VIEW", pairs
    assert pairs.get("x") == "30" and pairs.get("y") == "40", pairs
    assert pairs.get("box", "").startswith("30, 40, "), pairs
    outlined = card.find_elements(By.CSS_SELECTOR, ".box.selected")
    assert len(outlined) == 1, "the selected element is not outlined"


def check_hover_outlines(driver, card):
    """Pointing at an entry of the list lights the outline on the image."""
    entries = card.find_elements(By.CSS_SELECTOR, ".elements li")
    barcode = next(e for e in entries if "PELU-LIVE-1" in e.text)
    ActionChains(driver).move_to_element(barcode).perform()
    lit = card.find_elements(By.CSS_SELECTOR, ".box.hot")
    assert len(lit) == 1, "hovering an element outlines no box"
    assert lit[0].get_attribute("title") == barcode.text, lit[0].text


def check_zoom(driver, card, natural):
    """At 200 % the image and the element outlines are twice as large."""
    outline = card.find_element(By.CSS_SELECTOR, ".box")
    before = outline.size
    zoom = driver.find_element(By.ID, "zoom")
    zoom.find_element(By.CSS_SELECTOR, "option[value='2']").click()
    image = card.find_element(By.TAG_NAME, "img")
    shown = (image.size["width"], image.size["height"])
    assert shown == (2 * natural[0], 2 * natural[1]), f"{shown} at 200 %"
    after = outline.size
    assert (after["width"], after["height"]) == (
        2 * before["width"], 2 * before["height"]), f"{before} -> {after}"
    zoom.find_element(By.CSS_SELECTOR, "option[value='1']").click()


def check_warnings_shown(driver, emulator, printer):
    print_label(printer, emulator, "malformed")
    card = wait_for_card(driver, 2)
    warnings = card.find_element(By.CSS_SELECTOR, ".warnings")
    assert warnings.is_displayed(), "the malformed label shows no warnings"
    items = [i.text for i in warnings.find_elements(By.TAG_NAME, "li")]
    assert any("ZZ" in item for item in items), items
    first = driver.find_element(By.CSS_SELECTOR, "#labels > article")
    assert first.get_attribute("id") == "label-2", "newest is not first"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--emulator", required=True)
    parser.add_argument("--printer", required=True)
    parser.add_argument("--screenshot", required=True)
    arguments = parser.parse_args()

    directory = tempfile.mkdtemp(prefix="pelu-liveview-")
    emulator = driver = None
    try:
        emulator = Emulator(arguments.emulator, directory)
        driver = start_browser(os.path.join(directory, "profile"))
        driver.get(emulator.url)
        WebDriverWait(driver, START_PATIENCE).until(
            lambda d: d.find_element(By.ID, "status").text == "live")
        card, size = check_label_appears(driver, emulator, arguments.printer)
        check_hover_outlines(driver, card)
        check_zoom(driver, card, size)
        check_warnings_shown(driver, emulator, arguments.printer)
        check_fields_shown(card)
        driver.save_screenshot(arguments.screenshot)
        print(f"browser_test: passed; screenshot {arguments.screenshot}")
        return 0
    except Exception as failure:  # a failed check or a WebDriver time-out
        print(f"browser_test: FAILED: {type(failure).__name__}: {failure}",
              file=sys.stderr)
        if driver:
            driver.save_screenshot(arguments.screenshot)
        return 1
    finally:
        if driver:
            driver.quit()
        if emulator:
            emulator.stop()
        shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
