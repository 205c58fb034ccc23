"""A headless Chromium on a page served from 127.0.0.1, for the web edition's tests.

The server serves the web edition's folder at /, the tests' pages at /test/ and the test's
work folder at /work/; pages post their results to /result/NAME/WHAT, and the test waits
for them. Chromium runs with a profile of its own in the work folder and without any
network service of its own."""
import http.server
import os
import shutil
import subprocess
import threading
import time
from pathlib import Path

from checks import skip


class ResultServer(http.server.ThreadingHTTPServer):
    def __init__(self, roots):
        self.roots = roots            # URL prefix -> folder
        self.results = {}
        self.arrived = threading.Condition()
        super().__init__(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.serve_forever, daemon=True).start()

    @property
    def origin(self):
        return f"http://127.0.0.1:{self.server_address[1]}"

    def wait(self, name, what, timeout):
        """The body posted to /result/NAME/WHAT, or to /result/NAME/error (raised)."""
        deadline = time.monotonic() + timeout
        with self.arrived:
            while True:
                if (name, "error") in self.results:
                    raise RuntimeError(f"the page failed: {self.results[(name, 'error')].decode()}")
                if (name, what) in self.results:
                    return self.results[(name, what)]
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"no {what} for {name} from the page within {timeout} s")
                self.arrived.wait(left)


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".js": "text/javascript", ".wasm": "application/wasm", ".json": "application/json"}

    def translate_path(self, path):
        path = path.split("?", 1)[0].split("#", 1)[0]
        for prefix in sorted(self.server.roots, key=len, reverse=True):
            if prefix == "/" or path == prefix or path.startswith(prefix.rstrip("/") + "/"):
                relative = path[len(prefix):].lstrip("/")
                if ".." in Path(relative).parts:
                    return "/nonexistent"
                return str(Path(self.server.roots[prefix]) / relative)
        return "/nonexistent"

    def do_POST(self):
        parts = self.path.split("?", 1)[0].strip("/").split("/")
        if len(parts) != 3 or parts[0] != "result":
            self.send_error(404)
            return
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        with self.server.arrived:
            self.server.results[(parts[1], parts[2])] = body
            self.server.arrived.notify_all()
        self.send_response(204)
        self.end_headers()

    def log_message(self, *args):
        pass


def chromium_program():
    return shutil.which("chromium") or shutil.which("chromium-browser")


def skip_without_chromium():
    """Ends a web test as skipped where Chromium is not installed."""
    if chromium_program() is None:
        skip("chromium is missing: it is installed by scripts/setup test")


class Chromium:
    """A headless Chromium showing one URL until closed."""

    def __init__(self, url, profile, extra=()):
        shutil.rmtree(profile, ignore_errors=True)
        # Chromium keeps its crash reports, and its libraries their caches, per user: here
        # they stay beside the profile.
        home = Path(f"{profile}-home")
        env = dict(os.environ, XDG_CONFIG_HOME=str(home / "config"), XDG_CACHE_HOME=str(home / "cache"),
                   XDG_DATA_HOME=str(home / "data"))
        self.process = subprocess.Popen(
            [chromium_program(), "--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic",
             "--no-first-run", "--disable-background-networking", "--disable-component-update",
             "--disable-sync", "--autoplay-policy=no-user-gesture-required",
             f"--user-data-dir={profile}", *extra, url],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
