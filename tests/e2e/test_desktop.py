"""Web pages, the result box and -HIDE, with fake xdg-open and zenity programs that record
their arguments instead of opening anything."""
import os
import pathlib
import re
import socket

import pytest

from conftest import posix_only

# Fake xdg-open and zenity programs stand in for the desktop; Windows opens pages with
# the shell and shows a modal message box, which nobody would close under wine.
pytestmark = posix_only("xdg-open and zenity; Windows uses ShellExecute and MessageBox")

CORE = pathlib.Path(__file__).resolve().parents[2] / "core"


def product_url(name):
    """The address product.cpp gives the name: a literal there, or a product text that
    core/product.cmake sets."""
    m = re.search(name + r' = (?:"([^"]+)"|(\w+));', (CORE / "product.cpp").read_text())
    assert m, name
    if m.group(1):
        return m.group(1)
    m = re.search(r'set\(' + m.group(2) + r' "([^"]+)"\)', (CORE / "product.cmake").read_text())
    assert m, name
    return m.group(1)


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Desktop:
    def __init__(self, root):
        self.bin = root / "bin"
        self.bin.mkdir()
        self.env = {"PATH": f"{self.bin}:{os.environ.get('PATH', '/usr/bin:/bin')}",
                    "DISPLAY": ":99", "WAYLAND_DISPLAY": "",
                    "HOME": str(root), "XDG_STATE_HOME": str(root / "state"),
                    "TARVELSEND_SYSCONFDIR": str(root / "etc")}

    def fake(self, name, exit_code=0):
        """Each call appends one line: the arguments joined by '|'."""
        script = self.bin / name
        script.write_text("#!/bin/sh\n"
                          f"(IFS='|'; printf '%s\\n' \"$*\") >> '{self.bin}/{name}.calls'\n"
                          f"exit {exit_code}\n")
        script.chmod(0o755)

    def calls(self, name):
        f = self.bin / f"{name}.calls"
        return f.read_text().splitlines() if f.exists() else []


@pytest.fixture
def desktop(tmp_path):
    return Desktop(tmp_path)


def failing_send():
    return ["-TO", "to@example.test", "-FROM", "from@example.test", "-SMTP", "127.0.0.1",
            "-PORT", str(closed_port()), "-TIMEOUT", "5", "-DLU"]


@pytest.mark.parametrize("args, page", [
    (["-HOME"], "kUrlHome"),
    (["-HOMEPAGE"], "kUrlHome"),
    (["-ONLINEHELP"], "kUrlOnlineHelp"),
    (["-OH"], "kUrlOnlineHelp"),
    (["-??"], "kUrlOnlineHelp"),
    (["-OH", "-HOME"], "kUrlHome"),
    # A page request ends the run before anything is sent.
    (["-HOME", "-TO", "to@example.test", "-FROM", "from@example.test"], "kUrlHome"),
])
def test_web_pages_open_with_xdg_open(tool, desktop, args, page):
    desktop.fake("xdg-open")
    r = tool(*args, env=desktop.env)
    assert r.code == 0, r
    assert desktop.calls("xdg-open") == [product_url(page)]
    assert "sent" not in r.out and "Error" not in r.out, r


@pytest.mark.parametrize("exit_code", [None, 4], ids=["missing", "failing"])
def test_xdg_open_trouble_changes_nothing(tool, desktop, exit_code):
    env = dict(desktop.env)
    if exit_code is None:
        env["PATH"] = str(desktop.bin)  # nothing there
    else:
        desktop.fake("xdg-open", exit_code)
    r = tool("-HOME", env=env)
    assert r.code == 0, r
    assert "Error" not in r.out and "Warning" not in r.out, r


def test_result_box_shows_the_error_outcome(tool, desktop):
    desktop.fake("zenity", exit_code=1)  # as if the box were closed
    plain = tool(*failing_send(), env=desktop.env)
    assert plain.code != 0
    assert desktop.calls("zenity") == []

    for option in ("-RESULT", "-POPUP"):
        r = tool(*failing_send(), option, env=desktop.env)
        assert r.code == plain.code, r
    assert desktop.calls("zenity") == [
        "--error|--title=Tarvel Kestrum|--text=There was error(s) while sending message|--no-markup"
    ] * 2


@pytest.mark.parametrize("env_change", [
    {"DISPLAY": "", "WAYLAND_DISPLAY": ""},
    {"PATH": None},  # zenity not on the path
], ids=["no-session", "no-zenity"])
def test_result_box_needs_session_and_zenity(tool, desktop, env_change):
    desktop.fake("zenity")
    env = dict(desktop.env)
    for k, v in env_change.items():
        env[k] = v if v is not None else "/nonexistent"
    r = tool(*failing_send(), "-RESULT", env=env)
    assert r.code != 0
    assert "There was error(s) while sending message" in r.out, r
    assert desktop.calls("zenity") == []


def test_result_box_kinds_after_saving(tool, desktop, tmp_path):
    desktop.fake("zenity")
    eml = tmp_path / "out.eml"
    base = ["-TO", "to@example.test", "-FROM", "from@example.test", "-SUBJECT", "s",
            "-BODY", "b", "-SAVEEML", str(eml), "-DLU", "-RESULT"]
    ok = tool(*base, env=desktop.env)
    assert ok.code == 0, ok
    warned = tool(*base[:-1], "-NOSUCHOPTION", "-RESULT", env=desktop.env)
    assert warned.code == 11, warned
    assert desktop.calls("zenity") == [
        "--info|--title=Tarvel Kestrum|--text=e-mail(s) sent without errors|--no-markup",
        "--warning|--title=Tarvel Kestrum|--text=e-mail(s) sent with some warnings|--no-markup",
    ]


def test_hide_silences_later_output_but_the_run_goes_on(tool, desktop):
    desktop.fake("zenity")
    shown = tool(*failing_send(), "-RESULT", env=desktop.env)
    hidden = tool(*failing_send(), "-HIDE", "-RESULT", env=desktop.env)
    assert hidden.code == shown.code != 0, hidden
    assert "There was error(s)" in shown.out
    # Only what came before the options were walked: the empty line and the banner.
    assert hidden.out == shown.out[:len(hidden.out)]
    assert "There was error(s)" not in hidden.out and "Error" not in hidden.out, hidden
    assert len(desktop.calls("zenity")) == 2
