"""pelu design in headless Chromium, driven by Selenium, and its server at
the HTTP level.

The page is used as a person would: dragging a box, typing into the
property panel, keys for undo and redo, stepping CSV rows, saving and
printing to a real pelu-emu. What the designer shows is read back from its
image (tesseract for text, Pillow for pixels) and from the saved file.

Environment (CTest sets it): PELU, PELU_EMU, PELU_EXAMPLES, and
DESIGN_SCREENSHOT, where the page's screenshot is written.
"""

import base64
import http.client
import io
import json
import os
import re
import shutil
import socket
import statistics
import subprocess
import threading
import time
from pathlib import Path

import pytest
from PIL import Image, ImageChops
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support import expected_conditions
from selenium.webdriver.support.ui import Select, WebDriverWait

from design_page import (WAIT, Designer, measure_edits, open_page,
                         start_browser, wait_settled)

PELU = os.environ.get("PELU", "pelu")
PELU_EMU = os.environ.get("PELU_EMU", "pelu-emu")
EXAMPLES = Path(os.environ.get("PELU_EXAMPLES", "examples/labels"))
EDITS_MEASURED = 50


class Emulator:
    """pelu-emu serving one connection into a directory; `arguments` load
    it with another roll (--width-mm)."""

    def __init__(self, directory, *arguments):
        self.out = directory / "out"
        port_file = directory / "port"
        self.process = subprocess.Popen(
            [PELU_EMU, "--listen", "127.0.0.1:0", "--port-file",
             str(port_file), "--out", str(self.out), "--once", *arguments],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + WAIT
        while not port_file.exists() or not port_file.read_text():
            assert time.monotonic() < deadline, "pelu-emu did not come up"
            time.sleep(0.02)
        self.uri = f"tcp://127.0.0.1:{int(port_file.read_text())}"

    def finish(self):
        assert self.process.wait(WAIT) == 0

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(WAIT)


@pytest.fixture(scope="module")
def browser(tmp_path_factory):
    driver = start_browser(tmp_path_factory.mktemp("profile"))
    yield driver
    driver.quit()


@pytest.fixture
def shipping(tmp_path):
    for name in ["shipping.json", "shipping.csv"]:
        shutil.copy(EXAMPLES / name, tmp_path / name)
    return tmp_path / "shipping.json"


@pytest.fixture
def designers():
    started = []

    def start(label, *arguments):
        started.append(Designer(PELU, label, *arguments))
        return started[-1]

    yield start
    for designer in started:
        designer.stop()


def label_in_page(driver):
    return driver.execute_script("return window.designer.label")


def shown_image(driver):
    source = driver.find_element(By.ID, "label-image").get_attribute("src")
    prefix = "data:image/png;base64,"
    assert source.startswith(prefix)
    return Image.open(io.BytesIO(base64.b64decode(source[len(prefix):])))


def select_element(driver, index):
    driver.find_element(
        By.CSS_SELECTOR, f"#element-list li[data-index='{index}']").click()
    WebDriverWait(driver, WAIT).until(lambda d: d.execute_script(
        "return window.designer.selected") == index)


def control(driver, key):
    return driver.find_element(By.CSS_SELECTOR, f"#properties [name='{key}']")


def retype(driver, key, text):
    field = control(driver, key)
    field.send_keys(Keys.CONTROL, "a")
    field.send_keys(Keys.DELETE)
    field.send_keys(text)
    wait_settled(driver)


def save_and_wait(driver):
    status = driver.find_element(By.ID, "save-status")
    driver.find_element(By.ID, "save").click()
    WebDriverWait(driver, WAIT).until(
        lambda d: status.text.startswith(("saved", "not saved")))
    return status.text


def ocr(image, path):
    image.convert("L").save(path)
    found = subprocess.run(["tesseract", str(path), "stdout", "--psm", "6"],
                           capture_output=True, text=True, timeout=WAIT,
                           check=False)
    return re.sub(r"\s+", " ", found.stdout).strip()


# ------------------------------------------------------------------ server

@pytest.mark.parametrize("method,path,token,host,expected", [
    ("GET", "/", False, None, 403),
    ("GET", "/api/state", False, None, 403),
    ("GET", "/designer.js", False, None, 403),
    ("POST", "/api/render", False, None, 403),
    ("GET", "/api/state", True, "evil.example:80", 403),
    ("GET", "/api/state", True, "localhost.evil.example", 403),
    ("POST", "/api/save", True, "attacker.example", 403),
    ("GET", "/api/state", True, None, 200),
    ("GET", "/nothing", True, None, 404),
    ("GET", "/files?name=/etc/passwd", True, None, 404),
])
def test_requests_need_the_token_and_the_host(designers, shipping, method,
                                              path, token, host, expected):
    designer = designers(shipping)
    headers = {"Host": host} if host else {}
    body = {"label": {}} if method == "POST" else None
    status, _ = designer.request(method, path, body, headers, token)
    assert status == expected


def test_page_address_sets_a_strict_cookie(designers, shipping):
    designer = designers(shipping)
    status, _ = designer.request("GET", f"/?token={designer.token}",
                                 token=False)
    assert status == 200
    connection = http.client.HTTPConnection(designer.host, int(designer.port),
                                            timeout=WAIT)
    connection.request("GET", f"/?token={designer.token}",
                       headers={"Host": designer.authority})
    cookie = connection.getresponse().getheader("Set-Cookie")
    connection.close()
    assert f"pelu_design={designer.token}" in cookie
    assert "HttpOnly" in cookie and "SameSite=Strict" in cookie
    status, _ = designer.request(
        "GET", "/api/state", headers={"Cookie": f"pelu_design={designer.token}"},
        token=False)
    assert status == 200


def test_concurrent_and_vanishing_clients(designers, shipping):
    designer = designers(shipping)
    label = json.loads(shipping.read_text())
    failures = []

    def render_many():
        try:
            for _ in range(10):
                assert designer.render(label)["ok"]
        except Exception as error:  # reported below
            failures.append(error)

    def vanish(request_bytes):
        with socket.create_connection((designer.host, int(designer.port)),
                                      timeout=WAIT) as client:
            client.sendall(request_bytes)

    body = json.dumps({"label": label}).encode()
    half_body = (f"POST /api/render HTTP/1.1\r\nHost: {designer.authority}\r\n"
                 f"X-Pelu-Token: {designer.token}\r\n"
                 f"Content-Length: {len(body)}\r\n\r\n").encode() + \
        body[:len(body) // 2]
    half_headers = f"GET /api/state HTTP/1.1\r\nHost: {designer.authority}"
    workers = [threading.Thread(target=render_many) for _ in range(6)]
    workers += [threading.Thread(target=vanish, args=(half_body,)),
                threading.Thread(target=vanish, args=(half_headers.encode(),))]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join(WAIT)
        assert not worker.is_alive(), "a client hung"
    assert not failures, failures
    status, _ = designer.request("GET", "/api/state")
    assert status == 200 and designer.process.poll() is None


@pytest.mark.parametrize("body,expected", [
    (b"[" * 5_000_000, 400),
    (b'{"label": ' + b"[" * 100_000 + b"]" * 100_000 + b"}", 400),
    (b"not json", 400),
    (b"x" * (10 << 20), 413),
], ids=["deep array", "deep label", "not JSON", "beyond the bound"])
def test_hostile_bodies_are_refused(designers, shipping, body, expected):
    designer = designers(shipping)
    connection = http.client.HTTPConnection(designer.host, int(designer.port),
                                            timeout=WAIT)
    connection.request("POST", "/api/render", body=body, headers={
        "Host": designer.authority, "X-Pelu-Token": designer.token})
    assert connection.getresponse().status == expected
    connection.close()
    status, _ = designer.request("GET", "/api/state")
    assert status == 200 and designer.process.poll() is None


def test_changed_on_disk_is_not_overwritten(designers, shipping):
    designer = designers(shipping)
    label = json.loads(shipping.read_text())
    shipping.write_text(shipping.read_text() + "\n")
    changed = shipping.read_bytes()
    status, payload = designer.request("POST", "/api/save", {"label": label})
    assert status == 409 and b"changed on disk" in payload
    assert shipping.read_bytes() == changed
    status, _ = designer.request("POST", "/api/save",
                                 {"label": label, "force": True})
    assert status == 200 and shipping.read_bytes() != changed


def test_only_named_files_are_served(designers, tmp_path):
    image = tmp_path / "logo.png"
    Image.new("L", (16, 16), 0).save(image)
    (tmp_path / "secret.png").write_bytes(image.read_bytes())
    (tmp_path / "notes.png").write_text("not an image")
    label = tmp_path / "logo.json"
    label.write_text(json.dumps({"width_mm": 30, "length_mm": 20, "elements": [
        {"type": "image", "x": 4, "y": 4, "file": "logo.png"}]}))
    designer = designers(label)
    status, payload = designer.request("GET", "/files?name=logo.png")
    assert status == 200 and payload == image.read_bytes()
    for name in ["secret.png", "logo.json", "../logo.png"]:
        status, _ = designer.request("GET", f"/files?name={name}")
        assert status == 404, name
    # A name the page's label gives is served only if it is a PNG.
    named = {"width_mm": 30, "length_mm": 20, "elements": [
        {"type": "image", "x": 4, "y": 4, "file": "notes.png"}]}
    assert not designer.render(named)["ok"]
    status, _ = designer.request("GET", "/files?name=notes.png")
    assert status == 404


@pytest.mark.parametrize("arguments,message", [
    (["--listen", "0.0.0.0:0"], "name the address the browser will use"),
    (["--listen", "127.0.0.1"], "expected HOST:PORT"),
    (["--listen", "127.0.0.1:70000"], "the port is 0 to 65535"),
    (["--live-view", "file:/etc/passwd"], "expected the http:// address"),
])
def test_bad_command_lines(shipping, arguments, message):
    result = subprocess.run([PELU, "design", str(shipping), *arguments],
                            capture_output=True, text=True, timeout=WAIT)
    assert result.returncode == 2
    assert message in result.stderr and result.stdout == ""


def test_new_file_and_stock(designers, tmp_path):
    new = tmp_path / "new.json"
    designer = designers(new)
    status, payload = designer.request("GET", "/api/state")
    assert status == 200 and not json.loads(payload)["exists"]
    label = {"width_mm": 50, "length_mm": 30,
             "elements": [{"type": "box", "x": 5, "y": 5, "width": 100,
                           "height": 50}]}
    status, _ = designer.request("POST", "/api/save", {"label": label})
    assert status == 200
    saved = json.loads(new.read_text())
    assert list(saved) == ["width_mm", "length_mm", "elements"]
    # The stock sizes come from the engine: a stock it does not know (or a
    # key it does not take yet) is refused with its message.
    stocked = subprocess.run(
        [PELU, "design", str(tmp_path / "stock.json"), "--stock",
         "no-such-stock"], capture_output=True, text=True, timeout=WAIT)
    assert stocked.returncode == 2
    assert "stock" in stocked.stderr
    assert not (tmp_path / "stock.json").exists()


@pytest.mark.parametrize("request_fields,print_arguments", [
    ({"row": -1}, ["--samples"]),
    ({"row": 1}, ["--set", "NAME=Grace Hopper",
                  "--set", "STREET=1 Compiler Way, Suite 2",
                  "--set", "CITY=Arlington VA", "--set", "TRACKING=PX10000002"]),
    ({"all": True}, ["--csv", "CSV"]),
])
def test_prints_the_bytes_pelu_print_sends(designers, shipping, tmp_path,
                                           request_fields, print_arguments):
    csv = str(shipping.with_suffix(".csv"))
    designer = designers(shipping, "--csv", csv)
    printed = tmp_path / "designer.prn"
    status, payload = designer.request("POST", "/api/print", {
        "label": json.loads(shipping.read_text()), "to": f"file:{printed}",
        **request_fields})
    assert status == 200 and json.loads(payload)["ok"], payload
    arguments = [csv if argument == "CSV" else argument
                 for argument in print_arguments]
    expected = subprocess.run(
        [PELU, "print", str(shipping), *arguments, "--dry-run", "--quiet"],
        capture_output=True, timeout=WAIT, check=True).stdout
    assert printed.read_bytes() == expected


def test_csv_that_is_no_utf8(designers, shipping, tmp_path):
    rows = tmp_path / "latin1.csv"
    rows.write_bytes(b"NAME,STREET,CITY,TRACKING\nJ\xfcrgen,a,b,PX1\n")
    designer = designers(shipping, "--csv", str(rows))
    status, payload = designer.request("GET", "/api/state")
    assert status == 200
    assert json.loads(payload)["csv"]["rows"][0]["values"]["NAME"] == \
        "J\ufffdrgen"
    status, payload = designer.request(
        "POST", "/api/rows", {"label": json.loads(shipping.read_text())})
    assert status == 200
    (row,) = json.loads(payload)["rows"]
    assert not row["ok"] and "row 2" in row["message"]


def test_stock_makes_a_new_label(designers, tmp_path):
    stock = "62x29mm"
    new = tmp_path / "stock.json"
    designer = designers(new, "--stock", stock)
    status, payload = designer.request("GET", "/api/state")
    label = json.loads(payload)["label"]
    assert label == {"stock": stock, "elements": []}
    status, _ = designer.request("POST", "/api/save", {"label": label})
    assert status == 200
    assert json.loads(new.read_text()) == {"stock": stock, "elements": []}


# ------------------------------------------------------------------ browser

def test_drag_moves_by_40_dots_and_saves_in_order(browser, designers,
                                                  shipping):
    original = json.loads(shipping.read_text())
    designer = designers(shipping)
    open_page(browser, designer)
    box = browser.find_element(By.CSS_SELECTOR, "#boxes [data-index='3']")
    ActionChains(browser).click_and_hold(box).move_by_offset(20, 10) \
        .move_by_offset(20, 30).release().perform()
    wait_settled(browser)
    moved = label_in_page(browser)["elements"][3]
    assert (moved["x"], moved["y"]) == (30 + 40, 110 + 40)
    select_element(browser, 7)
    browser.find_element(
        By.CSS_SELECTOR, "#properties select[name='readable']").send_keys("false")
    wait_settled(browser)
    assert save_and_wait(browser) == "saved " + str(shipping)
    text = shipping.read_text()
    saved = json.loads(text)
    assert (saved["elements"][3]["x"], saved["elements"][3]["y"]) == (70, 150)
    assert text.startswith('{\n  "description"')
    assert list(saved) == list(original)
    for before, after in zip(original["elements"], saved["elements"]):
        assert list(after)[:len(before)] == list(before)
    assert list(saved["elements"][7])[-1] == "readable"


@pytest.mark.parametrize("zoom,offset,moved", [
    ("2", (80, -40), (40, -20)),
    ("0.5", (20, 10), (40, 20)),
])
def test_drag_at_zoom(browser, designers, shipping, zoom, offset, moved):
    designer = designers(shipping)
    open_page(browser, designer)
    browser.find_element(By.ID, "zoom").send_keys(
        {"2": "200%", "0.5": "50%"}[zoom])
    image = browser.find_element(By.ID, "label-image")
    assert image.size["width"] == round(831 * float(zoom))
    box = browser.find_element(By.CSS_SELECTOR, "#boxes [data-index='8']")
    ActionChains(browser).click_and_hold(box).move_by_offset(*offset) \
        .release().perform()
    wait_settled(browser)
    element = label_in_page(browser)["elements"][8]
    assert (element["x"], element["y"]) == (600 + moved[0], 320 + moved[1])


@pytest.mark.parametrize("index,side,offset,expected", [
    (0, "se", (-40, -20), {"width": 775, "height": 570}),
    (0, "e", (25, 0), {"width": 840, "height": 590}),
    (2, "e", (-100, 0), {"length": 715}),
])
def test_handles_resize(browser, designers, shipping, index, side, offset,
                        expected):
    designer = designers(shipping)
    open_page(browser, designer)
    select_element(browser, index)
    handle = browser.find_element(
        By.CSS_SELECTOR, f"#boxes [data-index='{index}'] .handle.{side}")
    ActionChains(browser).click_and_hold(handle).move_by_offset(*offset) \
        .release().perform()
    wait_settled(browser)
    element = label_in_page(browser)["elements"][index]
    assert {key: element[key] for key in expected} == expected


def test_add_reorder_and_delete(browser, designers, shipping):
    designer = designers(shipping)
    open_page(browser, designer)
    browser.find_element(By.ID, "add-type").send_keys("box")
    browser.find_element(By.ID, "add").click()
    wait_settled(browser)
    types = lambda: [e["type"] for e in label_in_page(browser)["elements"]]
    assert types()[-1] == "box" and len(types()) == 11
    assert browser.find_element(By.ID, "properties-title").get_attribute(
        "textContent") == "Element 10: box"
    browser.find_element(By.ID, "move-up").click()
    assert types()[9:] == ["box", "text"]
    browser.find_element(By.ID, "move-down").click()
    assert types()[9:] == ["text", "box"]
    browser.find_element(By.ID, "delete").click()
    wait_settled(browser)
    assert len(types()) == 10
    assert save_and_wait(browser).startswith("saved")
    assert json.loads(shipping.read_text())["elements"] == \
        label_in_page(browser)["elements"]


@pytest.mark.parametrize("element_type,choices,shown,hidden", [
    # A new code starts as DataMatrix: its own keys, no other symbology's.
    ("code", {}, {"symbology", "data", "module", "size", "shape"},
     {"columns", "layers", "mode", "height"}),
    ("code", {"symbology": "pdf417"}, {"columns", "security", "module"},
     {"size", "shape", "layers", "height"}),
    ("code", {"symbology": "maxicode"}, {"mode", "module"},
     {"columns", "size", "height"}),
    ("code", {"symbology": "gs1-128"}, {"height", "module"},
     {"columns", "size", "mode"}),
    ("box", {}, {"width", "height", "fill", "thickness"}, set()),
    ("box", {"fill": "true"}, {"width", "height", "fill"}, {"thickness"}),
    ("circle", {}, {"diameter", "fill", "thickness"}, {"width"}),
    ("textbox", {}, {"width", "height", "text", "fit", "align"},
     {"min_size_pt"}),
    ("textbox", {"fit": "true"}, {"min_size_pt", "min_size_dots"}, set()),
])
def test_panel_shows_the_keys_that_apply(browser, designers, shipping,
                                          element_type, choices, shown,
                                          hidden):
    designer = designers(shipping)
    open_page(browser, designer)
    Select(browser.find_element(By.ID, "add-type")).select_by_value(
        element_type)
    browser.find_element(By.ID, "add").click()
    wait_settled(browser)
    # The engine takes the new element as it starts.
    assert browser.execute_script("return window.designer.error") is None
    for key, value in choices.items():
        Select(control(browser, key)).select_by_value(value)
        wait_settled(browser)
    names = {field.get_attribute("name") for field in browser.find_elements(
        By.CSS_SELECTOR, "#properties [name]")}
    assert shown <= names and not hidden & names, names


def test_every_type_offered_starts_as_the_engine_takes_it(browser, designers,
                                                         shipping):
    designer = designers(shipping)
    open_page(browser, designer)
    offered = [option.get_attribute("value") for option in Select(
        browser.find_element(By.ID, "add-type")).options]
    assert set(offered) == {"line", "box", "text", "ttf", "textbox",
                            "barcode", "qr", "image", "ellipse", "circle",
                            "code"}
    # An image starts without its file, which the person picks.
    for element_type in [name for name in offered if name != "image"]:
        Select(browser.find_element(By.ID, "add-type")).select_by_value(
            element_type)
        browser.find_element(By.ID, "add").click()
        wait_settled(browser)
        assert browser.execute_script(
            "return window.designer.error") is None, element_type
    assert len(label_in_page(browser)["elements"]) == 10 + len(offered) - 1


def test_typed_text_is_drawn(browser, designers, shipping, tmp_path):
    designer = designers(shipping)
    open_page(browser, designer)
    assert "SHIP TO" in ocr(shown_image(browser), tmp_path / "before.png")
    select_element(browser, 1)
    retype(browser, "text", "DELIVER NOW")
    reading = ocr(shown_image(browser), tmp_path / "after.png")
    assert "DELIVER NOW" in reading and "SHIP TO" not in reading


def test_bad_value_shows_the_engine_message_and_is_not_saved(
        browser, designers, shipping):
    before = shipping.read_bytes()
    designer = designers(shipping)
    open_page(browser, designer)
    select_element(browser, 3)
    retype(browser, "x", "-5")
    error = browser.find_element(
        By.CSS_SELECTOR, "[data-error-for='/elements/3/x']")
    assert "/elements/3/x: must be a whole number from 0 to 99999" in error.text
    assert "bad" in browser.find_element(
        By.CSS_SELECTOR, "#element-list li[data-index='3']").get_attribute(
            "class")
    assert save_and_wait(browser).startswith("not saved: ")
    assert shipping.read_bytes() == before


def test_csv_rows_step_and_mark_refused_rows(browser, designers, shipping,
                                             tmp_path):
    rows = tmp_path / "rows.csv"
    rows.write_text("NAME,STREET,CITY,TRACKING\n"
                    "Ada Lovelace,12 Analytical Row,London NW1,PX10000001\n"
                    "Grace Hopper,1 Compiler Way,Arlington VA,PX\u00e910002\n"
                    "Alan Turing,2 Bletchley Park,Milton Keynes,PX10000003\n")
    designer = designers(shipping, "--csv", str(rows))
    open_page(browser, designer)
    WebDriverWait(browser, WAIT).until(lambda d: d.find_elements(
        By.CSS_SELECTOR, "#csv-rows li.bad"))
    marked = browser.find_elements(By.CSS_SELECTOR, "#csv-rows li.bad")
    assert [item.get_attribute("data-row") for item in marked] == ["1"]
    assert "row 3" in marked[0].text and "/elements/7/data" in marked[0].text
    samples = shown_image(browser)
    browser.find_element(By.ID, "row-next").click()
    wait_settled(browser)
    assert browser.find_element(By.ID, "row-current").text.startswith("row 2")
    first_row = shown_image(browser)
    browser.find_element(By.ID, "row-next").click()
    wait_settled(browser)
    assert "/elements/7/data" in browser.find_element(By.ID, "message").text
    browser.find_element(By.ID, "row-next").click()
    wait_settled(browser)
    third = ocr(shown_image(browser), tmp_path / "third.png")
    assert "Alan Turing" in third
    assert ImageChops.difference(samples.convert("L"),
                                 first_row.convert("L")).getbbox() is None


def test_keys_move_and_undo_redo(browser, designers, shipping):
    designer = designers(shipping)
    open_page(browser, designer)
    select_element(browser, 9)
    body = browser.find_element(By.TAG_NAME, "body")
    position = lambda: tuple(label_in_page(browser)["elements"][9][k]
                             for k in ("x", "y"))
    body.send_keys(Keys.ARROW_RIGHT)
    body.send_keys(Keys.SHIFT, Keys.ARROW_DOWN)
    wait_settled(browser)
    assert position() == (31, 550)
    body.send_keys(Keys.CONTROL, "z")
    assert position() == (31, 540)
    body.send_keys(Keys.CONTROL, "z")
    assert position() == (30, 540)
    body.send_keys(Keys.CONTROL, Keys.SHIFT, "z")
    assert position() == (31, 540)
    browser.find_element(By.ID, "redo").click()
    assert position() == (31, 550)
    browser.find_element(By.ID, "undo").click()
    browser.find_element(By.ID, "undo").click()
    assert position() == (30, 540)
    browser.find_element(By.ID, "duplicate").click()
    assert len(label_in_page(browser)["elements"]) == 11
    browser.find_element(By.ID, "undo").click()
    assert len(label_in_page(browser)["elements"]) == 10
    wait_settled(browser)


def test_disk_change_asks_before_overwriting(browser, designers, shipping):
    designer = designers(shipping)
    open_page(browser, designer)
    select_element(browser, 9)
    browser.find_element(By.TAG_NAME, "body").send_keys(Keys.ARROW_RIGHT)
    wait_settled(browser)
    shipping.write_text(shipping.read_text().replace("Shipping", "Parcel"))
    changed = shipping.read_bytes()
    browser.find_element(By.ID, "save").click()
    WebDriverWait(browser, WAIT).until(expected_conditions.alert_is_present())
    browser.switch_to.alert.dismiss()
    status = browser.find_element(By.ID, "save-status")
    WebDriverWait(browser, WAIT).until(lambda d: "not saved" in status.text)
    assert "changed on disk" in status.text
    assert shipping.read_bytes() == changed
    browser.find_element(By.ID, "save").click()
    WebDriverWait(browser, WAIT).until(expected_conditions.alert_is_present())
    browser.switch_to.alert.accept()
    WebDriverWait(browser, WAIT).until(lambda d: status.text.startswith("saved"))
    assert json.loads(shipping.read_text())["elements"][9]["x"] == 31


def test_printed_label_is_the_image_shown(browser, designers, shipping,
                                          tmp_path):
    live_view = "http://127.0.0.1:8080/"
    designer = designers(shipping, "--live-view", live_view)
    open_page(browser, designer)
    link = browser.find_element(By.ID, "live-view")
    assert link.is_displayed() and link.get_attribute("href") == live_view
    select_element(browser, 1)
    retype(browser, "text", "PRINTED")
    assert save_and_wait(browser).startswith("saved")
    emulator = Emulator(tmp_path)
    try:
        printer = browser.find_element(By.ID, "printer")
        printer.clear()
        printer.send_keys(emulator.uri)
        browser.find_element(By.ID, "print-label").click()
        result = browser.find_element(By.ID, "print-result")
        WebDriverWait(browser, WAIT).until(lambda d: "sent" in result.text or
                                           "bad" in result.get_attribute(
                                               "class"))
        assert result.text == "1 label sent to " + emulator.uri
        emulator.finish()
    finally:
        emulator.stop()
    printed = Image.open(emulator.out / "label-0001.png").convert("L")
    shown = shown_image(browser).convert("L")
    assert printed.size == shown.size
    assert ImageChops.difference(printed, shown).getbbox() is None


def test_every_row_printed_is_the_row_shown(browser, designers, shipping,
                                            tmp_path):
    designer = designers(shipping, "--csv", str(shipping.with_suffix(".csv")))
    open_page(browser, designer)
    emulator = Emulator(tmp_path)
    try:
        printer = browser.find_element(By.ID, "printer")
        printer.clear()
        printer.send_keys(emulator.uri)
        browser.find_element(By.ID, "print-all").click()
        result = browser.find_element(By.ID, "print-result")
        WebDriverWait(browser, WAIT).until(lambda d: "sent" in result.text)
        assert result.text == "3 labels sent to " + emulator.uri
        emulator.finish()
    finally:
        emulator.stop()
    for row in range(3):
        browser.find_element(By.ID, "row-next").click()
        wait_settled(browser)
        printed = Image.open(emulator.out / f"label-{row + 1:04d}.png")
        assert ImageChops.difference(printed.convert("L"),
                                     shown_image(browser).convert("L")) \
            .getbbox() is None, f"row {row + 2}"


def test_print_failure_is_shown(browser, designers, shipping):
    designer = designers(shipping)
    open_page(browser, designer)
    with socket.socket() as unused:
        unused.bind(("127.0.0.1", 0))
        port = unused.getsockname()[1]
    printer = browser.find_element(By.ID, "printer")
    printer.clear()
    printer.send_keys(f"tcp://127.0.0.1:{port}")
    browser.find_element(By.ID, "print-label").click()
    result = browser.find_element(By.ID, "print-result")
    WebDriverWait(browser, WAIT).until(
        lambda d: "bad" in result.get_attribute("class"))
    assert f"127.0.0.1:{port}" in result.text


def test_edit_latency_and_screenshot(browser, designers, shipping):
    designer = designers(shipping, "--csv", str(shipping.with_suffix(".csv")))
    open_page(browser, designer)
    latencies = measure_edits(browser, EDITS_MEASURED)
    assert len(latencies) == EDITS_MEASURED
    print(f"design_test: {EDITS_MEASURED} edits re-rendered, median "
          f"{statistics.median(latencies):.1f} ms, worst "
          f"{max(latencies):.1f} ms")
    screenshot = os.environ.get("DESIGN_SCREENSHOT")
    if screenshot:
        select_element(browser, 3)
        for _ in range(2):
            browser.find_element(By.ID, "row-next").click()
        wait_settled(browser)
        browser.save_screenshot(screenshot)
