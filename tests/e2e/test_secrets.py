"""Secrets kept off the command line: -PASSENV and -PASSCMD against a server that checks
the credentials, and every way the helper command can fail."""
import os
import time

import pytest

from auth_util import AuthServer
from conftest import WINDOWS, posix_only, run_tool

USERS = {"alice": "s3cret pass"}
SECRET = "s3cret pass"


def send(port, *extra, env=None):
    return run_tool("-FROM", "a@example.org", "-TO", "rcpt@example.org", "-SUBJECT", "Hi",
                    "-BODY", "Hello", "-SERVER", "127.0.0.1", "-PORT", str(port), "-AUTH", "LOGIN", "-USER", "alice",
                    *extra, env=env)


def helper(tmp_path, body, name="helper.sh"):
    path = tmp_path / name
    path.write_text("#!/bin/sh\n" + body)
    os.chmod(path, 0o700)
    return str(path)


def test_passenv_authenticates_and_is_never_shown():
    with AuthServer(USERS) as srv:
        r = send(srv.port, "-PASSENV", "MAIL_SECRET", "-DEBUGX", env={"MAIL_SECRET": SECRET})
    assert r.code == 0, r
    assert [who for _, who in srv.attempts] == ["alice"]
    assert "Password from    environment variable MAIL_SECRET" in r.out
    assert SECRET not in r.out


@pytest.mark.parametrize("env", [{}, {"MAIL_SECRET": ""}], ids=["unset", "empty"])
def test_passenv_without_a_value_sends_nothing(env):
    full = dict(env)
    if "MAIL_SECRET" not in env:
        os.environ.pop("MAIL_SECRET", None)
    with AuthServer(USERS) as srv:
        r = send(srv.port, "-PASSENV", "MAIL_SECRET", env=full)
        assert srv.commands == [] and srv.messages == []
    assert r.code == 41, r
    assert "Error: -PASSENV MAIL_SECRET: the environment variable is unset or empty" in r.out


@posix_only("the helper is a shell script")
@pytest.mark.parametrize("body,args", [
    ('printf "s3cret pass\\nsecond line\\n"\n', ""),            # only the first line counts
    ('printf "s3cret pass\\r\\n"\n', ""),                       # CR LF ends it too
    ('printf "s3cret pass"\n', ""),                             # no line end at all
    ('printf "%s\\n" "$1"\n', ' "s3cret pass"'),                # quotes group an argument
    ('printf "warming up\\n" >&2; printf "s3cret pass\\n"\n', ""),
], ids=["two-lines", "crlf", "no-newline", "quoted-argument", "stderr-chatter"])
def test_passcmd_first_line_is_the_password(tmp_path, body, args):
    script = helper(tmp_path, body)
    with AuthServer(USERS) as srv:
        r = send(srv.port, "-PASSCMD", script + args, "-DEBUGX")
    assert r.code == 0, r
    assert [who for _, who in srv.attempts] == ["alice"]
    assert f"Password from    command {script}" in r.out
    assert SECRET not in r.out and "second line" not in r.out


@posix_only("the helper is a shell script")
def test_passcmd_runs_without_a_shell(tmp_path):
    witness = tmp_path / "witness"
    with AuthServer(USERS) as srv:
        r = send(srv.port, "-PASSCMD", f"echo s3cret pass; touch {witness}")
    # echo printed the whole text as its arguments: the wrong password, and no second command.
    assert not witness.exists()
    assert r.code == 5, r


@posix_only("the helper is a shell script")
@pytest.mark.parametrize("body,timeout,text", [
    ("echo 'vault is locked' >&2\nexit 1\n", "20", "failed with exit status 1: vault is locked"),
    ("exit 0\n", "20", "printed no password on its first line"),
    ("echo\necho s3cret pass\n", "20", "printed no password on its first line"),
    ("kill -TERM $$\n", "20", "was ended by signal 15"),
    ("exec sleep 30\n", "1", "did not finish within 1 s (-TIMEOUT); it was ended"),
    # More than the output buffer holds: the rest is read and dropped, and no password.
    ("head -c 200000 /dev/zero | tr '\\0' a\necho\n", "20", "printed a first line longer than 64 KiB"),
], ids=["exit-1", "no-output", "empty-first-line", "signal", "timeout", "endless-line"])
def test_passcmd_failure_sends_nothing(tmp_path, body, timeout, text):
    script = helper(tmp_path, body)
    with AuthServer(USERS) as srv:
        started = time.monotonic()
        r = send(srv.port, "-PASSCMD", script, "-TIMEOUT", timeout)
        took = time.monotonic() - started
        assert srv.commands == [] and srv.messages == []
    assert r.code == 42, r
    assert f"Error: -PASSCMD {script} {text}" in r.out
    assert took < 15


def test_passcmd_program_that_does_not_exist(tmp_path):
    with AuthServer(USERS) as srv:
        r = send(srv.port, "-PASSCMD", str(tmp_path / "no-such-helper"))
        assert srv.commands == []
    assert r.code == 42, r
    assert "could not be started" in r.out


@posix_only("the helper is a shell script; the user's file is found through XDG_CONFIG_HOME")
def test_account_fetches_a_token_from_a_helper(tmp_path):
    script = helper(tmp_path, 'printf "s3cret pass\\n"\n')
    folder = tmp_path / "xdg" / "tarvelsend"
    folder.mkdir(parents=True)
    # A file naming a helper holds no secret: others may read it.
    (folder / "config").write_text(f"[work]\n-AUTH LOGIN\n-USER alice\n-PASSCMD {script}\n")
    os.chmod(folder / "config", 0o644)
    with AuthServer(USERS) as srv:
        r = run_tool("-ACCOUNT", "work", "-FROM", "a@example.org", "-TO", "rcpt@example.org",
                     "-BODY", "hi", "-SERVER", "127.0.0.1", "-PORT", str(srv.port),
                     env={"XDG_CONFIG_HOME": str(tmp_path / "xdg")})
    assert r.code == 0, r
    assert [who for _, who in srv.attempts] == ["alice"]


def test_pass_given_later_replaces_passenv():
    with AuthServer(USERS) as srv:
        r = send(srv.port, "-PASSENV", "NO_SUCH_VARIABLE_HERE", "-PASS", SECRET)
    assert r.code == 0, r


def test_saving_asks_for_no_password(tmp_path):
    r = run_tool("-FROM", "a@example.org", "-TO", "rcpt@example.org", "-BODY", "hi",
                 "-PASSENV", "NO_SUCH_VARIABLE_HERE", "-SAVEEML", str(tmp_path / "m.eml"))
    assert r.code == 0, r


# The Windows program starts its helper with CreateProcess; cmd.exe stands in for a script.
@pytest.mark.skipif(not WINDOWS, reason="the shell-script helpers above cover POSIX")
@pytest.mark.parametrize("command,code,text", [
    ("cmd /c echo s3cret pass", 0, None),
    ("cmd /c exit 3", 42, "failed with exit status 3"),
], ids=["token", "exit-3"])
def test_passcmd_on_windows(command, code, text):
    with AuthServer(USERS) as srv:
        r = send(srv.port, "-PASSCMD", command)
    assert r.code == code, r
    if text:
        assert f"Error: -PASSCMD cmd {text}" in r.out
        assert srv.messages == []
    else:
        assert [who for _, who in srv.attempts] == ["alice"]
