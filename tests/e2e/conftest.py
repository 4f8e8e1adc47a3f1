"""Shared fixtures: the binary under test and a way to run it."""
import atexit
import os
import shutil
import subprocess
import tempfile

import pytest

# Every run of the program, whoever starts it, gets a private user settings folder and a
# system settings file that does not exist: no test reads the host's own default settings.
PRIVATE_SETTINGS = tempfile.mkdtemp(prefix="tarvelsend-settings-")
atexit.register(shutil.rmtree, PRIVATE_SETTINGS, True)
os.environ["XDG_CONFIG_HOME"] = os.path.join(PRIVATE_SETTINGS, "user")
os.environ["TARVELSEND_SYSTEM_CONFIG"] = os.path.join(PRIVATE_SETTINGS, "no-system-settings")

BIN = os.environ.get("TARVELSEND_BIN", os.path.join(os.path.dirname(__file__), "..", "..", "build", "normal", "tarvelsend"))
# Set by scripts/test-windows: BIN runs the Windows program under wine.
WINDOWS = bool(os.environ.get("TARVELSEND_WINDOWS"))
# For tests whose subject does not exist on Windows; the reason says why.
def posix_only(reason):
    return pytest.mark.skipif(WINDOWS, reason="not on Windows: " + reason)


# The system's own words for the failures the tests provoke: the C library's on Linux, the
# system's messages on Windows (wine's, where these tests run).
FILE_NOT_FOUND = "File not found." if WINDOWS else "No such file or directory"
CONNECTION_REFUSED = "Connection refused." if WINDOWS else "Connection refused"
HOST_NOT_FOUND = "Host not found." if WINDOWS else "Name or service not known"
# No errno stands behind this number: our own words on Linux.
CLOSED_BY_PEER = ("Connection gracefully closed." if WINDOWS
                  else "The network connection was closed by the server.")


# The test CA is trusted through SSL_CERT_FILE, which only the OpenSSL build reads; the
# Windows program trusts the system's certificate store.
needs_test_ca = posix_only("the test CA is trusted through SSL_CERT_FILE, not the Windows certificate store")


def console_bytes(raw):
    """Console output as the POSIX program writes it: a Windows console program ends
    its lines with CR LF."""
    return raw.replace(b"\r\n", b"\n") if WINDOWS else raw


class Result:
    def __init__(self, proc):
        self.code = proc.returncode
        self.raw = console_bytes(proc.stdout)
        self.out = self.raw.decode("utf-8", "replace")

    def __repr__(self):
        return f"exit {self.code}\n{self.out}"


def run_tool(*args, cwd=None, env=None, timeout=120, input=None):
    full_env = dict(os.environ)
    full_env.setdefault("NO_COLOR", "1")
    full_env.setdefault("LC_ALL", "C.UTF-8")
    if env:
        full_env.update(env)
    proc = subprocess.run([BIN, *args], cwd=cwd, env=full_env, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=timeout, input=input)
    return Result(proc)


@pytest.fixture
def tool():
    return run_tool
