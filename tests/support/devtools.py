"""A small client of Chromium's remote-debugging protocol (over a WebSocket on 127.0.0.1),
enough for the web edition's tests to drive a page as a user would: evaluate script,
dispatch mouse and key events, set the files of a file input."""
import json
import time
import urllib.request
from pathlib import Path

import websocket  # Debian's python3-websocket (websocket-client)


class DevTools:
    def __init__(self, profile, browser=False, timeout=30):
        """Connects to the first page (or, with browser=True, to the browser itself) of the
        Chromium whose profile folder is given (started with --remote-debugging-port=0,
        which writes the port and the browser's path into the profile)."""
        deadline = time.monotonic() + timeout
        port_file = Path(profile) / "DevToolsActivePort"
        while not port_file.exists() or len(port_file.read_text().split()) < 2:
            if time.monotonic() > deadline:
                raise TimeoutError("Chromium did not open its debugging port")
            time.sleep(0.1)
        port, browser_path = port_file.read_text().split()[:2]
        port = int(port)
        while not browser:
            targets = json.load(urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list", timeout=10))
            pages = [t for t in targets if t.get("type") == "page"]
            if pages:
                break
            if time.monotonic() > deadline:
                raise TimeoutError("Chromium shows no page")
            time.sleep(0.1)
        url = f"ws://127.0.0.1:{port}{browser_path}" if browser else pages[0]["webSocketDebuggerUrl"]
        # Chromium checks the Origin of debugging connections; the client sends none.
        self.socket = websocket.create_connection(url, timeout=timeout, suppress_origin=True)
        self.next_id = 0

    def call(self, method, **params):
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            reply = json.loads(self.socket.recv())
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError(f"{method}: {reply['error']}")
                return reply.get("result", {})

    def evaluate(self, expression):
        """The value of a script expression in the page (promises awaited)."""
        result = self.call("Runtime.evaluate", expression=expression, awaitPromise=True, returnByValue=True)
        if "exceptionDetails" in result:
            raise RuntimeError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def wait_for(self, expression, timeout=30):
        deadline = time.monotonic() + timeout
        while not self.evaluate(expression):
            if time.monotonic() > deadline:
                raise TimeoutError(f"the page never showed {expression}")
            time.sleep(0.1)

    def click(self, x, y):
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left", clickCount=1)

    def click_element(self, element):
        """Clicks the middle of an element, given as a script expression."""
        x, y = self.evaluate(f"""(() => {{ const r = ({element}).getBoundingClientRect();
                                          return [r.left + r.width / 2, r.top + r.height / 2]; }})()""")
        self.click(x, y)

    def key(self, kind, key):
        """kind is keyDown or keyUp; key a printable character."""
        code = f"Key{key.upper()}" if key.isalpha() else key
        self.call("Input.dispatchKeyEvent", type=kind, key=key, code=code,
                  windowsVirtualKeyCode=ord(key.upper()), text=key if kind == "keyDown" else "")

    def close(self):
        self.socket.close()
