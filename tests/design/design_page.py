"""pelu design and its page in headless Chromium, for the browser tests
and the latency benchmark."""

import json
import http.client
import os
import re
import shutil
import subprocess
from pathlib import Path

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

WAIT = 20  # seconds for a program, the browser or a render to come up


class Designer:
    """pelu design on an ephemeral loopback port."""

    def __init__(self, program, label, *arguments):
        self.label = Path(label)
        self.process = subprocess.Popen(
            [program, "design", str(label), "--listen", "127.0.0.1:0",
             *arguments],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.process.stdout.readline().strip()
        if not line.startswith("http://"):
            self.stop()
            raise AssertionError("pelu design printed no address: " +
                                 self.process.stderr.read())
        self.url = line
        match = re.fullmatch(r"http://([^/]+)/\?token=([0-9a-f]+)", line)
        assert match, line
        self.authority, self.token = match.groups()
        self.host, self.port = self.authority.rsplit(":", 1)

    def request(self, method, path, body=None, headers=None, token=True):
        connection = http.client.HTTPConnection(self.host, int(self.port),
                                                timeout=WAIT)
        sent = {"Host": self.authority}
        if token:
            sent["X-Pelu-Token"] = self.token
        sent.update(headers or {})
        data = None if body is None else json.dumps(body).encode()
        if data is not None:
            sent["Content-Type"] = "application/json"
        connection.request(method, path, body=data, headers=sent)
        reply = connection.getresponse()
        payload = reply.read()
        connection.close()
        return reply.status, payload

    def render(self, label, row=-1):
        status, payload = self.request("POST", "/api/render",
                                       {"label": label, "row": row})
        assert status == 200
        return json.loads(payload)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=WAIT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def start_browser(profile):
    """Headless Chromium as the live view's test drives it."""
    chromium = shutil.which("chromium")
    driver_program = shutil.which("chromedriver")
    assert chromium and driver_program, "chromium and chromedriver needed"
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for flag in ["--headless", "--disable-gpu", "--disable-quic",
                 "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync",
                 f"--user-data-dir={profile}", "--window-size=1500,950"]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    driver = webdriver.Chrome(service=Service(driver_program),
                              options=options)
    driver.set_page_load_timeout(WAIT)
    driver.set_script_timeout(WAIT)
    return driver


def settled(driver):
    """True once the newest edit's image (or refusal) is shown."""
    return driver.execute_script(
        "const d = window.designer; return d && d.schema !== null && "
        "d.shownSerial === d.editSerial && !d.inFlight && !d.pending")


def open_page(driver, designer):
    driver.get(designer.url)
    WebDriverWait(driver, WAIT, 0.02).until(
        lambda d: settled(d) and d.execute_script(
            "return document.getElementById('label-image').naturalWidth > 0"))


def wait_settled(driver):
    WebDriverWait(driver, WAIT, 0.01).until(settled)


def measure_edits(driver, count, element=8):
    """Milliseconds from each of `count` arrow-key moves of `element` to
    its new image shown, as the page measures them."""
    driver.find_element(
        By.CSS_SELECTOR, f"#element-list li[data-index='{element}']").click()
    driver.execute_script("window.designer.latencies = []")
    body = driver.find_element(By.TAG_NAME, "body")
    for step in range(count):
        body.send_keys(Keys.ARROW_LEFT if step % 2 else Keys.ARROW_RIGHT)
        wait_settled(driver)
    return driver.execute_script("return window.designer.latencies")
