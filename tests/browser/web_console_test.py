#!/usr/bin/env python3
"""The web console in a real browser: headless Chromium opens the page of a running service, sees a waiting
job appear, logs in, cancels the job and switches the language; screenshots go to <build>/screenshots.

usage: web_console_test.py BUILD_DIR
Exit status 0 when every step held, 1 when one did not, 77 (skipped) without Chromium."""

import base64
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.request

BUILD = os.path.abspath(sys.argv[1])
SHOTS = os.path.join(BUILD, "screenshots")
TIMEOUT = 20.0


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, check, timeout=TIMEOUT):
    """Looks again until the check holds: for what another process does."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


class DevTools:
    """The browser's DevTools protocol over a WebSocket: just enough of RFC 6455 for one client."""

    def __init__(self, url):
        host, rest = url[len("ws://"):].split("/", 1)
        address, port = host.split(":")
        self.sock = socket.create_connection((address, int(port)), timeout=TIMEOUT)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET /{rest} HTTP/1.1\r\nHost: {host}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
        answer = b""
        while b"\r\n\r\n" not in answer:
            answer += self.sock.recv(4096)
        if b" 101 " not in answer.split(b"\r\n")[0]:
            raise RuntimeError("no WebSocket: " + answer.decode(errors="replace"))
        self.pending = answer.split(b"\r\n\r\n", 1)[1]
        self.next_id = 0

    def _read(self, n):
        while len(self.pending) < n:
            chunk = self.sock.recv(1 << 16)
            if not chunk:
                raise RuntimeError("the browser closed the connection")
            self.pending += chunk
        data, self.pending = self.pending[:n], self.pending[n:]
        return data

    def _frame(self):
        first, second = self._read(2)
        length = second & 0x7F
        if length == 126:
            length = struct.unpack(">H", self._read(2))[0]
        elif length == 127:
            length = struct.unpack(">Q", self._read(8))[0]
        return first & 0x0F, first & 0x80, self._read(length)

    def _message(self):
        payload = b""
        while True:
            opcode, final, data = self._frame()
            if opcode == 9:  # ping
                continue
            payload += data
            if final:
                return payload.decode()

    def call(self, method, **params):
        self.next_id += 1
        text = json.dumps({"id": self.next_id, "method": method, "params": params}).encode()
        mask = os.urandom(4)
        header = bytes([0x81])
        if len(text) < 126:
            header += bytes([0x80 | len(text)])
        elif len(text) < 1 << 16:
            header += bytes([0x80 | 126]) + struct.pack(">H", len(text))
        else:
            header += bytes([0x80 | 127]) + struct.pack(">Q", len(text))
        self.sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(text)))
        while True:
            message = json.loads(self._message())
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message.get("result", {})

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, awaitPromise=True, returnByValue=True)
        if "exceptionDetails" in result:
            raise RuntimeError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def screenshot(self, name):
        os.makedirs(SHOTS, exist_ok=True)
        data = self.call("Page.captureScreenshot", format="png")["data"]
        with open(os.path.join(SHOTS, name), "wb") as f:
            f.write(base64.b64decode(data))


def request(port, method, path, body=None, headers=None):
    req = urllib.request.Request(f"http://127.0.0.1:{port}{path}", data=body, method=method, headers=headers or {})
    try:
        with urllib.request.urlopen(req, timeout=TIMEOUT) as answer:
            return answer.status, answer.read().decode()
    except urllib.error.HTTPError as error:
        return error.code, error.read().decode()
    except (urllib.error.URLError, ConnectionError):
        return 0, ""


def main():
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if not chromium:
        print("no chromium: skipped")
        return 77
    home = tempfile.mkdtemp(prefix="tessarin-browser-")
    service = browser = None
    try:
        for library in ("VirtualPrinter.so", "VirtualPrinterSetting.so"):
            os.symlink(os.path.join(BUILD, "virtualprinter", library), os.path.join(home, library))
        os.symlink(os.path.join(BUILD, "web"), os.path.join(home, "web"))
        os.mkdir(os.path.join(home, "hot"))
        web_port = free_port()
        with open(os.path.join(home, "Tessarin.ini"), "w") as f:
            f.write(f"[setting]\nPrinterDll=VirtualPrinter\nPrinterSettingDll=VirtualPrinterSetting\nHotFolder=hot\n"
                    f"WebPort={web_port}\n")
        # Slow enough that the second job still waits when the page is looked at.
        with open(os.path.join(home, "VirtualPrinter.ini"), "w") as f:
            f.write("[VirtualPrinter]\nLinesPerSecond=20\n")
        subprocess.run([os.path.join(BUILD, "tessarind"), "--set-web-password", "--home", home],
                       input=b"browser test\n", check=True, stdout=subprocess.DEVNULL)
        for name, height in (("long.prn", 2000), ("poster.prn", 20)):
            subprocess.run([os.path.join(BUILD, "tools", "tessarin-makejob"), "--width", "200", "--height",
                            str(height), os.path.join(home, name)], check=True)
        log = open(os.path.join(home, "service.log"), "w")
        service = subprocess.Popen([os.path.join(BUILD, "tessarind"), "--home", home, "--port", "0",
                                    os.path.join(home, "long.prn")], stdout=log, stderr=log)
        wait_for("the console", lambda: request(web_port, "GET", "/api/session")[0] == 200
                 if service.poll() is None else sys.exit("the service ended"))

        profile = os.path.join(home, "profile")
        browser = subprocess.Popen([chromium, "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                    "--remote-debugging-port=0", f"--user-data-dir={profile}",
                                    "--window-size=1000,900", "--lang=en-US", "about:blank"],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port_file = os.path.join(profile, "DevToolsActivePort")
        devtools_port = wait_for("the browser", lambda: os.path.exists(port_file) and
                                 open(port_file).read().split("\n")[0])
        pages = json.loads(urllib.request.urlopen(f"http://127.0.0.1:{devtools_port}/json/list").read())
        tab = DevTools(next(p for p in pages if p["type"] == "page")["webSocketDebuggerUrl"])
        tab.call("Page.enable")
        tab.call("Page.navigate", url=f"http://127.0.0.1:{web_port}/")
        wait_for("the page", lambda: tab.evaluate("document.readyState === 'complete' && !!document.getElementById('queue')"))
        wait_for("the printing job", lambda: tab.evaluate(
            "!!document.querySelector('.job[data-state=\"printing\"]')"))

        # A job that arrives while the page is open shows up by itself, waiting.
        auth = "Basic " + base64.b64encode(b"any:browser test").decode()
        with open(os.path.join(home, "poster.prn"), "rb") as f:
            status, body = request(web_port, "POST", "/api/jobs", f.read(),
                                   {"Authorization": auth, "X-Job-Name": "poster.prn",
                                    "Content-Type": "application/octet-stream"})
        assert status == 201, body
        waiting = "[...document.querySelectorAll('.job')].find(j => j.textContent.includes('poster.prn'))"
        wait_for("the uploaded job", lambda: tab.evaluate(f"({waiting})?.dataset.state === 'waiting'"))
        assert not tab.evaluate(f"!!({waiting}).querySelector('button')"), "actions shown before a login"
        tab.screenshot("web-console-queue.png")

        tab.evaluate("document.getElementById('password').value = 'browser test';"
                     "document.getElementById('login-button').click()")
        wait_for("the actions after the login", lambda: tab.evaluate(
            f"!!({waiting})?.querySelector('button[data-action=cancel]')"))
        label = tab.evaluate(f"({waiting}).querySelector('button[data-action=cancel]').getAttribute('aria-label')")
        assert "poster.prn" in label, label
        tab.screenshot("web-console-logged-in.png")
        tab.evaluate(f"({waiting}).querySelector('button[data-action=cancel]').click()")
        wait_for("the cancel", lambda: tab.evaluate(f"!({waiting}) || ({waiting}).dataset.state === 'cancelled'"))

        tab.evaluate("const s = document.getElementById('language'); s.value = 'zh';"
                     "s.dispatchEvent(new Event('change'))")
        wait_for("Chinese", lambda: tab.evaluate("document.querySelector('h1').textContent === 'Tessarin 打印队列'"))
        assert tab.evaluate("document.documentElement.lang") == "zh-CN"
        tab.screenshot("web-console-chinese.png")
        # Every control has a name a screen reader can say.
        unnamed = tab.evaluate("""[...document.querySelectorAll('button, input, select, a')].filter(c =>
            !(c.getAttribute('aria-label') || c.textContent.trim() || (c.labels && c.labels.length))).length""")
        assert unnamed == 0, f"{unnamed} controls without a name"
        print("browser test: queue, login, cancel and language all held")
        return 0
    except AssertionError as failure:
        print("browser test failed:", failure)
        return 1
    finally:
        for process in (browser, service):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
