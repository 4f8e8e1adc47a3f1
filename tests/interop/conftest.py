"""Fixtures of the interop tier: one private Postfix + Dovecot for the whole session, the
binary under test, and a check of Postfix's mail log after every test."""
import importlib.util
import os
import signal
import sys
import time

import pytest

E2E = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e")
sys.path.insert(0, E2E)

from tls_util import Pki  # noqa: E402

from mail_stack import COMPLAINTS, DOVECOT, MAILBOXES, POSTFIX, MailStack, settled  # noqa: E402


def _load_e2e_conftest():
    spec = importlib.util.spec_from_file_location("e2e_conftest", os.path.join(E2E, "conftest.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


# Loading it also points every run at a private settings folder and a system settings
# file that does not exist, so this tier never reads the host's own defaults either.
run_tool = _load_e2e_conftest().run_tool


def unavailable_reason():
    if os.geteuid() != 0:
        return ("interop tier needs root: Postfix and Dovecot start as root and switch to "
                "their own users (run the tests as root)")
    for binary in (POSTFIX, DOVECOT):
        if not os.access(binary, os.X_OK):
            return f"interop tier needs {binary} (scripts/deps installs postfix and dovecot-core)"
    return None


def _raise_interrupt(signum, frame):
    raise KeyboardInterrupt(f"signal {signum}")


@pytest.fixture(scope="session")
def stack(tmp_path_factory):
    reason = unavailable_reason()
    if reason:
        if os.environ.get("CI") == "true":
            pytest.fail(f"{reason}; under CI=true this tier must run, not be skipped")
        pytest.skip(reason)
    # A time-out of the test runner sends SIGTERM: still stop the daemons.
    previous = signal.signal(signal.SIGTERM, _raise_interrupt)
    mail = MailStack(Pki(tmp_path_factory.mktemp("pki")))
    try:
        mail.start()
        yield mail
    finally:
        try:
            mail.stop()
        finally:
            mail.remove()
            signal.signal(signal.SIGTERM, previous)


_unused_boxes = iter(MAILBOXES)


@pytest.fixture
def new_box(stack):
    """Hands out mailboxes nobody has used, so that no test sees another's mail."""
    return lambda: next(_unused_boxes)


@pytest.fixture(autouse=True)
def maillog(stack):
    """The mail log written during the test, read once every connection has been logged as
    closed; after the test, no protocol complaint may be in it."""
    start = stack.maillog_size()

    class Segment:
        def text(self):
            deadline = time.monotonic() + 15
            text = stack.maillog_since(start)
            while not settled(text) and time.monotonic() < deadline:
                time.sleep(0.1)
                text = stack.maillog_since(start)
            assert settled(text), f"a connection was not logged as closed in time:\n{text}"
            return text

    yield Segment()
    complaints = [line for line in Segment().text().splitlines()
                  if any(c in line for c in COMPLAINTS)]
    assert not complaints, "\n".join(complaints)
