"""The checks of a Python test driver: each printed as it is made, the failures kept for
the driver's verdict."""


import sys

# The exit status CTest reads as "skipped" (SKIP_RETURN_CODE of every driver test).
SKIP_STATUS = 77


def skip(reason):
    """Ends a driver that cannot run here, saying why; CTest counts it as skipped."""
    print(f"SKIPPED: {reason}", flush=True)
    sys.exit(SKIP_STATUS)


class Checks:
    def __init__(self):
        self.failures = []

    def __call__(self, ok, what):
        print(("  ok    " if ok else "  FAIL  ") + what, flush=True)
        if not ok:
            self.failures.append(what)
        return ok

    def verdict(self):
        """The driver's exit status, after a last line that says how it went."""
        if self.failures:
            print(f"FAIL: {len(self.failures)} check(s) failed", flush=True)
            return 1
        print("PASS", flush=True)
        return 0
