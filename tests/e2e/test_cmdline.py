"""The command line end to end: warnings, stops, value files and configuration files."""
import os
import pty
import subprocess

import pytest

from conftest import BIN, FILE_NOT_FOUND, posix_only

SENDER = ("-FROM", "a@example.com", "-TO", "b@example.com")


def save_args(tmp_path):
    return (*SENDER, "-SAVEEML", str(tmp_path / "out.eml"))


def test_bad_port_stops_with_exit_9_and_no_outcome(tool, tmp_path):
    r = tool(*save_args(tmp_path), "-PORT", "70000", "-SUBJECT", "x")
    assert r.code == 9, r
    assert "Invalid port number. Valid ports: 0-65535.\n" in r.out
    assert "e-mail(s)" not in r.out and "error(s)" not in r.out
    assert not (tmp_path / "out.eml").exists()


@pytest.mark.parametrize("args, line", [
    (("-NOTIFY", "SUCCESS,BOUNCE"), "Error: -NOTIFY takes NEVER or a list of SUCCESS, FAILURE and "
                                    "DELAY separated by ',', not: BOUNCE"),
    (("-NOTIFY", "NEVER,DELAY"), "Error: -NOTIFY NEVER cannot be combined with SUCCESS, FAILURE or DELAY"),
    (("-RET", "HEADERS"), "Error: -RET takes FULL or HDRS, not: HEADERS"),
    (("-ENVID", "two", "words"), "Error: -ENVID may hold only printable US-ASCII characters and no "
                                 "spaces: two words"),
], ids=lambda v: v if isinstance(v, str) else " ".join(v))
def test_bad_dsn_value_stops_with_exit_36_and_no_outcome(tool, tmp_path, args, line):
    r = tool(*save_args(tmp_path), *args, "-SUBJECT", "x")
    assert r.code == 36, r
    assert line in r.out.splitlines()
    assert "e-mail(s)" not in r.out and "error(s)" not in r.out
    assert not (tmp_path / "out.eml").exists()


def test_dsn_values_in_any_case_are_taken(tool, tmp_path):
    r = tool(*save_args(tmp_path), "-NOTIFY", "success,", "Delay", "-RET", "hdrs", "-ENVID", "QQ314159")
    assert r.code == 0, r
    assert (tmp_path / "out.eml").exists()


def test_unknown_and_missing_values_warn_and_still_save(tool, tmp_path):
    r = tool("stray", *save_args(tmp_path), "-NOXMAILER", "extra", "words", "-SUBJECT")
    lines = r.out.splitlines()
    assert "Warning: Unknown parameter: stray" in lines
    assert "Warning: Unknown parameter: extra words" in lines
    assert "Warning: Missing parameter after -SUBJECT command" in lines
    assert "e-mail(s) sent with some warnings" in lines
    # The last warning raised decides the level.
    assert r.code == 19, r
    assert (tmp_path / "out.eml").exists()


@pytest.mark.parametrize("option", ["-AUTH", "-PRIORITY", "-TLS"])
def test_unknown_keyword_value_warns(tool, tmp_path, option):
    r = tool(*save_args(tmp_path), option, "bogus")
    assert "Warning: Unknown parameter: bogus" in r.out.splitlines()
    assert r.code == 11, r


def test_quiet_run_prints_only_the_first_line(tool, tmp_path):
    r = tool("stray", *save_args(tmp_path), "-Q")
    assert r.out == "\n"
    assert r.code == 11


def run_on_terminal(*args, cwd=None):
    """Runs the tool with standard output on a pseudo-terminal; returns (exit code, bytes)."""
    master, slave = pty.openpty()
    env = {k: v for k, v in os.environ.items() if k != "NO_COLOR"}
    env["LC_ALL"] = "C.UTF-8"
    proc = subprocess.Popen([BIN, *args], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                            stdout=slave, stderr=slave)
    os.close(slave)
    out = b""
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:  # the terminal is gone once the program has ended
            break
        if not chunk:
            break
        out += chunk
    os.close(master)
    return proc.wait(timeout=60), out


@posix_only("Windows colours are console attributes, never escape codes in the output")
@pytest.mark.parametrize("args", [
    ["-BODY", "-UF", "missing.txt"],          # error line
    ["stray", "-ATTACH", "missing.bin"],      # warning, then attachment error
    ["-IAE", "-ATTACH", "missing.bin"],       # writer warning
], ids=["value-file-error", "attachment-error", "unreadable-attachment"])
def test_quiet_on_a_terminal_writes_no_colour_codes(tmp_path, args):
    code, out = run_on_terminal(*save_args(tmp_path), "-Q", *args, cwd=tmp_path)
    assert code != 0
    assert out == b"\r\n"


def test_hide_releases_the_console(tool, tmp_path):
    r = tool("stray", *save_args(tmp_path), "-HIDE", "-NOXMAILER", "extra")
    assert "Warning: Unknown parameter: stray" in r.out
    assert "extra" not in r.out
    assert "e-mail(s)" not in r.out
    assert r.code == 11
    assert (tmp_path / "out.eml").exists()


def test_missing_value_file_stops_with_exit_1(tool, tmp_path):
    r = tool(*save_args(tmp_path), "-BODY", "-UF", "missing body.txt", cwd=tmp_path)
    assert r.code == 1, r
    assert f"File: missing body.txt - OS error: {FILE_NOT_FOUND}\n" in r.out
    assert "e-mail(s)" not in r.out
    assert not (tmp_path / "out.eml").exists()


def test_marker_before_any_option_stops_with_exit_1(tool, tmp_path):
    r = tool("-UF", *save_args(tmp_path))
    assert r.code == 1, r
    assert "File:  - OS error: " in r.out


def test_value_file_in_utf16_is_read_as_utf8(tool, tmp_path):
    (tmp_path / "subject.txt").write_bytes("Körper 😀\r\n".encode("utf-16-le").join([b"\xff\xfe", b""]))
    r = tool(*save_args(tmp_path), "-DEBUG", "-SUBJECT", "-UF", "subject.txt", cwd=tmp_path)
    assert r.code == 0, r
    assert "Subject          Körper 😀\n" in r.out


@posix_only("/dev/stdin is a Linux path")
def test_value_file_from_a_pipe(tool, tmp_path):
    r = tool(*save_args(tmp_path), "-BODY", "-UF", "/dev/stdin", input=b"piped body line\n")
    assert r.code == 0, r
    assert "piped body line" in (tmp_path / "out.eml").read_text()


def test_utf16_big_endian_files(tool, tmp_path):
    (tmp_path / "subject.txt").write_bytes("K\u00f6rper".encode("utf-16-be").join([b"\xfe\xff", b""]))
    (tmp_path / "run.cfg").write_bytes(b"\xfe\xff" + "-DEBUG\r\n-SUBJECT -UF subject.txt\r\n".encode("utf-16-be"))
    r = tool(*save_args(tmp_path), "-CONFIG", "run.cfg", cwd=tmp_path)
    assert r.code == 0, r
    assert "Subject          K\u00f6rper\n" in r.out


def test_charset_without_value_keeps_the_default(tool, tmp_path):
    r = tool(*save_args(tmp_path), "-SUBJECT", "K\u00f6rper", "-CHARSET")
    assert r.code == 19, r
    assert "=?UTF-8?" in (tmp_path / "out.eml").read_text()


def test_configuration_file_is_walked_in_place(tool, tmp_path):
    (tmp_path / "body.txt").write_text("first line\nsecond line\n")
    (tmp_path / "run.cfg").write_text(
        "# monthly run\n"
        "\n"
        "-FROM a@example.com\n"
        "-TO b@example.com\n"
        "-SUBJECT Monthly report\n"
        "-BODY -UF body.txt\n"
        "-SAVEEML out.eml\n")
    r = tool("-SUBJECT", "The", "-CONFIG", "run.cfg", "-SUBJECT", "(final)", cwd=tmp_path)
    assert r.code == 0, r
    eml = (tmp_path / "out.eml").read_text()
    assert "Subject: TheMonthly report(final)" in eml
    assert "second line" in eml


def test_self_including_configuration_overflows(tool, tmp_path):
    (tmp_path / "self.cfg").write_text("-CONFIG self.cfg\n")
    r = tool(*save_args(tmp_path), "-CFG", "self.cfg", cwd=tmp_path)
    assert r.code == 2, r
    assert "File: self.cfg - OS error: Overflow (20)\n" in r.out
    assert "e-mail(s)" not in r.out
    assert not (tmp_path / "out.eml").exists()


def test_sibling_configuration_files_do_not_overflow(tool, tmp_path):
    (tmp_path / "empty.cfg").write_text("")
    (tmp_path / "one.cfg").write_text("-SUBJECT s\n")
    siblings = []
    for i in range(25):
        siblings += ["-CONFIG", "one.cfg" if i % 2 else "empty.cfg"]
    r = tool(*save_args(tmp_path), *siblings, cwd=tmp_path)
    assert r.code == 0, r
    assert "Subject: " + "s" * 12 in (tmp_path / "out.eml").read_text()


def test_missing_configuration_file_stops_with_exit_1(tool, tmp_path):
    r = tool(*save_args(tmp_path), "-CONFIG", '"no such.cfg"', cwd=tmp_path)
    assert r.code == 1, r
    assert f"File: no such.cfg - OS error: {FILE_NOT_FOUND}\n" in r.out
