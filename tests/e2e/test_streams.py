"""Standard input and output: -UF -, -OPENEML - (also split), -SAVEEML -, and --version;
the envelope sender apart from From (-ENVFROM, -FROM <>)."""
import email
import re
import subprocess

import pytest

from conftest import BIN, WINDOWS, console_bytes, posix_only, run_tool
from smtp_server import HOST, RecordingServer

ENV = {"NO_COLOR": "1", "LC_ALL": "C.UTF-8"}


@pytest.fixture
def server():
    with RecordingServer() as srv:
        yield srv


def to_server(port):
    return ["-SERVER", HOST, "-PORT", str(port)]


def run_split(*args, input=b""):
    """The program with standard output and standard error apart."""
    import os
    proc = subprocess.run([BIN, *args], input=input, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, env=dict(os.environ, **ENV), timeout=120)
    return proc.returncode, proc.stdout, console_bytes(proc.stderr).decode("utf-8", "replace")


def test_value_from_standard_input(server):
    r = run_tool(*to_server(server.port), "-FROM", "a@example.org", "-TO", "b@example.org",
                 "-SUBJECT", "piped", "-BODY", "-UF", "-", input=b"line one\nline two\n")
    assert r.code == 0, r
    [msg] = server.messages
    assert b"\r\n\r\nline one\r\nline two\r\n" in msg.content


def test_standard_input_is_read_once(server):
    r = run_tool(*to_server(server.port), "-FROM", "a@example.org", "-TO", "b@example.org",
                 "-SUBJECT", "-UF", "-", "-BODY", "-UF", "-", input=b"text\n")
    assert r.code == 2, r
    assert "Error: standard input (-) can be read only once in a run" in r.out
    assert server.commands == []


MESSAGE = (b"From: Saved <saved@example.org>\r\nTo: one@example.org, two@example.org\r\n"
           b"Subject: from a pipe\r\n\r\n.dot line\r\nbody\r\n")


@pytest.mark.parametrize("split", [False, True], ids=["once", "split"])
def test_message_from_standard_input(server, split, tmp_path):
    args = [*to_server(server.port), "-FROM", "a@example.org", "-TO", "one@example.org",
            "-TO", "two@example.org", "-OPENEML", "-"]
    if split:
        args.append("-SPLIT")
    # A private folder for the spooled copy shows it is removed when the run ends.
    r = run_tool(*args, input=MESSAGE, env={"TMPDIR": str(tmp_path)})
    assert r.code == 0, r
    expected = [["one@example.org"], ["two@example.org"]] if split else [["one@example.org", "two@example.org"]]
    assert [m.rcpt_tos for m in server.messages] == expected
    for m in server.messages:
        assert m.content == MESSAGE
    if not WINDOWS:
        assert list(tmp_path.iterdir()) == []


def test_message_from_empty_standard_input(server):
    r = run_tool(*to_server(server.port), "-FROM", "a@example.org", "-TO", "b@example.org",
                 "-OPENEML", "-", input=b"")
    assert r.code != 0, r
    assert "the file contains no data" in r.out
    assert server.messages == []


def test_saved_message_on_standard_output_alone(tmp_path):
    args = ["-FROM", "a@example.org", "-TO", "b@example.org", "-SUBJECT", "to stdout",
            "-BODY", "text", "-ID", "fixed@example.org", "-DEBUG", "-SAVEEML", "-"]
    code, out, err = run_split(*args)
    assert code == 0, err
    # The same message as a file gets, byte for byte, apart from its Date line.
    saved = tmp_path / "m.eml"
    code2, out2, err2 = run_split(*args[:-1], str(saved))
    assert code2 == 0, err2
    no_date = lambda b: re.sub(rb"Date: [^\r\n]*\r\n", b"", b)
    assert no_date(out) == no_date(saved.read_bytes())
    assert out.startswith(b"From: a@example.org\r\n")
    assert err.startswith("\n")  # the first empty line too
    assert "e-mail(s) sent without errors" in err and "Save to EML      -" in err
    parsed = email.message_from_bytes(out)
    assert parsed["Subject"] == "to stdout"


def test_saved_message_and_report_cannot_share_standard_output():
    code, out, err = run_split("-FROM", "a@example.org", "-TO", "b@example.org", "-BODY", "x",
                               "-SAVEEML", "-", "-REPORT", "-")
    assert code == 17
    assert "Error: -SAVEEML - and -REPORT - cannot both write to standard output" in err
    assert out.startswith(b"{") and b'"exit_code":17' in out


@pytest.mark.parametrize("word", ["--version", "-VERSION", "-v", "-V"])
def test_version(word):
    code, out, err = run_split(word, "-TO", "ignored@example.org")
    assert code == 0
    lines = console_bytes(out).decode().splitlines()
    assert re.fullmatch(r"tarvelsend \d+\.\d+(\.\d+)*", lines[0]), lines
    engine = r"Schannel \(Windows \d+\.\d+ build \d+\)" if WINDOWS else r"OpenSSL \d+\.\d+\.\d+.*"
    assert re.fullmatch(engine, lines[1]), lines
    assert len(lines) == 2 and err == ""


def test_envelope_sender_apart_from_from(server):
    r = run_tool(*to_server(server.port), "-FROM", "Alice <alice@example.org>", "-TO", "b@example.org",
                 "-ENVFROM", "bounces+42@example.org", "-BODY", "x", "-DEBUG")
    assert r.code == 0, r
    [msg] = server.messages
    assert msg.mail_from == "bounces+42@example.org"
    assert msg.content.startswith(b"From: Alice <alice@example.org>\r\n")
    assert "Envelope from    bounces+42@example.org" in r.out


@pytest.mark.parametrize("envfrom", ["<>", "<bounces@example.org>"])
def test_envelope_sender_of_a_saved_message(server, tmp_path, envfrom):
    eml = tmp_path / "m.eml"
    eml.write_bytes(MESSAGE)
    r = run_tool(*to_server(server.port), "-TO", "b@example.org", "-ENVFROM", envfrom,
                 "-OPENEML", str(eml))
    assert r.code == 0, r
    # aiosmtpd hands the null sender over as "<>" itself.
    [msg] = server.messages
    assert msg.mail_from == ("<>" if envfrom == "<>" else "bounces@example.org")


@pytest.mark.parametrize("value", ["a@example.org> SIZE=1", "two words@example.org"])
def test_envelope_sender_must_be_one_mailbox(server, value):
    r = run_tool(*to_server(server.port), "-FROM", "a@example.org", "-TO", "b@example.org",
                 "-ENVFROM", value, "-BODY", "x")
    assert r.code == 30, r
    assert server.commands == []


def test_null_sender_without_a_from_header_is_refused(server, tmp_path):
    for extra in ([], ["-SAVEEML", str(tmp_path / "m.eml")]):
        r = run_tool(*to_server(server.port), "-FROM", "<>", "-TO", "b@example.org", "-BODY", "x", *extra)
        assert r.code == 6, r
        assert "Error: -FROM <> is the null sender, which no From header can show" in r.out
    assert server.commands == []
    assert not (tmp_path / "m.eml").exists()


def test_null_sender_with_a_from_header(server):
    r = run_tool(*to_server(server.port), "-FROM", "<>", "-TO", "b@example.org", "-BODY", "x",
                 "-HEADER", "From: Mail Delivery <postmaster@example.org>")
    assert r.code == 0, r
    [msg] = server.messages
    assert msg.mail_from == "<>"
    headers = msg.content.split(b"\r\n\r\n", 1)[0]
    assert re.findall(rb"(?mi)^From:.*$", headers) == [b"From: Mail Delivery <postmaster@example.org>"]


def test_header_from_replaces_the_generated_line(server):
    r = run_tool(*to_server(server.port), "-FROM", "a@example.org", "-TO", "b@example.org",
                 "-BODY", "x", "-HEADER", "from: Other <other@example.org>")
    assert r.code == 0, r
    [msg] = server.messages
    assert msg.mail_from == "a@example.org"
    headers = msg.content.split(b"\r\n\r\n", 1)[0]
    assert re.findall(rb"(?mi)^From:.*$", headers) == [b"from: Other <other@example.org>"]
