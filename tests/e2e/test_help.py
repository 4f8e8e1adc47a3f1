"""Help requests: the first argument only, the quiet rule and the colours of the screen."""
import os
import pty
import subprocess

import pytest

from conftest import BIN, posix_only

HEADER = "Command(s)         Description"


@pytest.mark.parametrize("word", ["-HELP", "/H", "?", "-?", "/?", "--help", "help", "h", "/Help", "-h"])
def test_help_request_in_first_argument(tool, word):
    r = tool(word, "-FROM", "a@example.com")
    assert r.code == 0, r
    assert HEADER in r.out
    assert "REQUIRED PARAMETERS" in r.out and "MORE EXAMPLES" in r.out
    assert "e-mail(s) sent" not in r.out


@pytest.mark.parametrize("args", [("-?", "-Q"), ("/h", "-quiet"), ("-HELP", "-x", "-q")])
def test_help_obeys_quiet(tool, args):
    r = tool(*args)
    assert r.code == 0
    assert r.out == "\n"


def test_help_word_later_is_an_ordinary_word(tool, tmp_path):
    eml = tmp_path / "out.eml"
    r = tool("-SUBJECT", "-help", "-FROM", "a@example.com", "-TO", "b@example.com", "-SAVEEML", str(eml))
    assert HEADER not in r.out
    assert r.code == 0, r
    assert "Subject: -help" in eml.read_text()


def test_online_help_word_is_not_a_help_request(tool, tmp_path):
    # No page opener on the path: the option changes nothing visible and ends the run.
    r = tool("-??", env={"PATH": str(tmp_path)})
    assert r.code == 0, r
    assert HEADER not in r.out
    assert "e-mail(s) sent" not in r.out


def test_help_screen_layout(tool):
    lines = tool("-?").out.splitlines()
    start = lines.index(HEADER)
    assert lines[start + 1] == "-" * 78
    assert lines[start + 2].startswith("-SMTP           -- ")
    assert any(l.startswith("-IGNOREATTACHERRORS   -- ") for l in lines)
    assert any(l.startswith("-IGNORETLSERRORS   -- ") for l in lines)
    assert "-REPLAYTO" not in "\n".join(lines)


def run_on_terminal(*args):
    """Runs the binary with standard output on a pseudo-terminal, so colours are written."""
    env = {k: v for k, v in os.environ.items() if k != "NO_COLOR"}
    env["LC_ALL"] = "C.UTF-8"
    master, slave = pty.openpty()
    proc = subprocess.Popen([BIN, *args], stdout=slave, stderr=slave, env=env)
    os.close(slave)
    chunks = []
    while True:
        try:
            data = os.read(master, 65536)
        except OSError:
            break
        if not data:
            break
        chunks.append(data)
    os.close(master)
    assert proc.wait(timeout=60) == 0
    return b"".join(chunks).decode("utf-8", "replace").replace("\r\n", "\n")


@posix_only("Windows colours with console attributes, not escape sequences")
def test_closing_sections_are_coloured_on_a_terminal():
    out = run_on_terminal("-?")
    heading, normal, highlight = "\x1b[0;1;97m", "\x1b[0m", "\x1b[0;96m"
    for title in ("REQUIRED PARAMETERS", "EXAMPLES", "MORE EXAMPLES"):
        assert f"{heading}{title}\n{normal}" in out
    assert f"\u00b7 {highlight}https://" in out
    url_start = out.index(highlight) + len(highlight)
    assert out[url_start:].split("\n", 1)[0].endswith(normal)


def test_help_is_plain_text_when_captured(tool):
    assert "\x1b[" not in tool("-?").out
