"""The checks of a Python test driver: each printed as it is made, the failures kept for
the driver's verdict."""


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
