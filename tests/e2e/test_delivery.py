"""Delivery end to end: the real binary against real SMTP servers on loopback."""
import os
import re

import pytest

from conftest import CLOSED_BY_PEER, CONNECTION_REFUSED, FILE_NOT_FOUND, HOST_NOT_FOUND, posix_only, run_tool
from smtp_server import HOST, RecordingServer, ScriptedServer, dialogue, free_port

BOUNDARY = re.compile(rb"----=_Part_[0-9A-F]{15}")


def send(port, *args, sender="sender@example.com", to=("rcpt@example.com",), **kw):
    base = ["-SERVER", HOST, "-PORT", str(port), "-FROM", sender]
    for t in to:
        base += ["-TO", t]
    return run_tool(*base, *args, **kw)


def comparable(message):
    """The message without its Date line, with every boundary value made equal."""
    message = re.sub(rb"Date: [^\r\n]*\r\n", b"", message)
    return BOUNDARY.sub(b"BOUNDARY", message)


@pytest.fixture
def server():
    with RecordingServer() as srv:
        yield srv


# Long enough that the text crosses the connection's 64 KiB gather buffer.
LONG_BODY = "\n".join(f".line {i} of a long body" for i in range(2800))


@pytest.mark.parametrize("extra", [
    ["-BODY", "first line\n.leading dot\n..two dots\nlast"],
    ["-BODY", "see the attachment", "-ATTACH", "ATTACHMENT:10240", "-HTML", "-SUBJECT", "Report"],
    pytest.param(["-BODY", LONG_BODY],
                 marks=posix_only("a Windows command line holds at most 32767 characters")),
    # One encoding larger than the gather buffer, one that nearly fills it.
    ["-BODY", "two files", "-ATTACH", "ATTACHMENT:49152", "-ATTACH", "ATTACHMENT:47000"],
], ids=["plain", "multipart", "long-body", "buffer-sized-attachments"])
def test_arrives_as_saveeml_writes_it(server, tmp_path, extra):
    def attachment(size):
        path = tmp_path / f"data{size}.bin"
        path.write_bytes((bytes(range(256)) * (size // 256 + 1))[:size])
        return str(path)
    extra = [attachment(int(a.split(":")[1])) if a.startswith("ATTACHMENT:") else a for a in extra]
    common = ["-ID", "<fixed-id@example.com>", *extra]
    saved = tmp_path / "saved.eml"
    r = send(server.port, "-SAVEEML", str(saved), *common)
    assert r.code == 0, r
    r = send(server.port, *common)
    assert r.code == 0, r
    assert "e-mail(s) sent without errors" in r.out
    [msg] = server.messages
    assert msg.mail_from == "sender@example.com" and msg.rcpt_tos == ["rcpt@example.com"]
    # The server strips the stuffing and the end of data supplies the last line end.
    expected = saved.read_bytes()
    if not expected.endswith(b"\r\n"):
        expected += b"\r\n"
    assert comparable(msg.content) == comparable(expected)
    assert b"<fixed-id@example.com>" in msg.content


def test_names_pair_only_with_single_addresses(server, tmp_path):
    (tmp_path / "to.txt").write_text("solo@example.com\n")
    r = send(server.port, "-TO", "a@example.com,b@example.com", "-TO", "c@example.com;d@example.com",
             "-TO", "-UF", "to.txt", "-TONAME", "Bob", "-BODY", "x", to=(), cwd=tmp_path)
    assert r.code == 0, r
    [m] = server.messages
    assert sorted(m.rcpt_tos) == ["a@example.com", "b@example.com", "c@example.com",
                                  "d@example.com", "solo@example.com"]
    assert b'"Bob" <solo@example.com>' in m.content


def test_split_sends_one_copy_per_to_with_every_cc(server, tmp_path):
    log = tmp_path / "run.log"
    to = ("a@example.com", "b@example.com", "c@example.com")
    r = send(server.port, "-CC", "cc@example.com", "-SPLIT", "-BODY", "hello", "-LOG", str(log), to=to)
    assert r.code == 0, r
    for i in (1, 2, 3):
        assert f"{i} of 3... OK\n" in r.out
    assert [m.rcpt_tos for m in server.messages] == [[t, "cc@example.com"] for t in to]
    for m, t in zip(server.messages, to):
        assert re.search(rb"^To: " + t.encode() + rb"\r\n", m.content, re.M), m.content
    # One connection: a single greeting and a single QUIT.
    assert server.commands.count("QUIT") == 1 and server.commands[0].startswith("EHLO")
    lines = log.read_text().splitlines()
    assert len(lines) == 3
    for line, t in zip(lines, to):
        fields = line.split("\t")
        assert len(fields[0]) == 24
        assert fields[1:] == [f"to {t}", "e-mail(s) sent without errors", "ErrorLevel 0"]


# aiosmtpd offers no PIPELINING of its own, but reads commands as they come: offered, the
# same run goes pipelined.
@pytest.mark.parametrize("ehlo_extra", [[], ["PIPELINING"]], ids=["lock-step", "pipelined"])
def test_refused_copy_is_reset_and_the_rest_still_go(tmp_path, ehlo_extra):
    log = tmp_path / "run.log"
    to = ("a@example.com", "b@example.com", "c@example.com")
    with RecordingServer(refuse_rcpt={"b@example.com": "550 mailbox unavailable"}, ehlo_extra=ehlo_extra) as srv:
        r = send(srv.port, "-SPLIT", "-BODY", "x", "-LOG", str(log), to=to)
    assert r.code == 4, r
    assert "2 of 3... " in r.out and "3 of 3... OK" in r.out
    assert "   Response: 550 mailbox unavailable" in r.out
    rcpt = srv.commands.index("RCPT TO:<b@example.com>")
    assert srv.commands[rcpt + 1] == "RSET"
    assert [m.rcpt_tos for m in srv.messages] == [["a@example.com"], ["c@example.com"]]
    lines = [l.split("\t")[1:] for l in log.read_text().splitlines()]
    assert lines == [["to a@example.com", "e-mail(s) sent without errors", "ErrorLevel 0"],
                     ["to b@example.com", "There was error(s) while sending message", "ErrorLevel 4"],
                     ["to c@example.com", "e-mail(s) sent without errors", "ErrorLevel 0"]]


def test_pipelined_group_is_one_write_and_every_reply_is_read():
    to = ("a@example.com", "b@example.com")
    with RecordingServer(ehlo_extra=["PIPELINING"]) as srv:
        r = send(srv.port, "-BODY", "x", "-DEBUG", "-DEBUGX", to=to)
    assert r.code == 0, r
    lines = r.out.splitlines()
    mail = lines.index("tarvelsend: MAIL FROM:<sender@example.com>")
    # Both RCPT lines went before any reply to MAIL was read; DATA waited for all three.
    assert lines[mail + 1:mail + 3] == [f"tarvelsend: RCPT TO:<{t}>" for t in to], r.out
    assert [l for l in lines[mail + 3:mail + 6]] == ["SMTP server: 250 OK"] * 3, r.out
    assert lines[mail + 6] == "tarvelsend: DATA", r.out
    assert [m.rcpt_tos for m in srv.messages] == [list(to)]


def test_pipelined_refused_recipient_sends_nothing():
    to = ("a@example.com", "b@example.com", "c@example.com")
    with RecordingServer(ehlo_extra=["PIPELINING"], refuse_rcpt={"b@example.com": "550 no such user"}) as srv:
        r = send(srv.port, "-BODY", "x", to=to)
    assert r.code == 4, r
    assert " SMTP error: an unexpected response after RCPT command\n   Response: 550 no such user" in r.out
    # Every RCPT was answered, but DATA never went: the message reached nobody.
    assert srv.commands[1:] == ["MAIL FROM:<sender@example.com>"] + [f"RCPT TO:<{t}>" for t in to] + ["QUIT"]
    assert srv.messages == []


@pytest.mark.parametrize("option,reply,text", [
    ("refuse_mail", "550-Sender rejected\r\n550 see policy", "after MAIL FROM command"),
    ("refuse_rcpt", "554 Relay access denied", "after RCPT command"),
    ("refuse_data", "554 no data today", "after end-of-mail indicator"),
])
def test_refused_commands(option, reply, text):
    with RecordingServer(**{option: reply.replace("\r\n", "\n").replace("\n", "\r\n")}) as srv:
        r = send(srv.port, "-BODY", "x")
        quiet = send(srv.port, "-BODY", "x", "-Q")
    assert r.code == 4 and quiet.code == 4, r
    assert quiet.out == "\n"
    assert f" SMTP error: an unexpected response {text}" in r.out
    assert "Couldn't send message, Server Response: " in r.out
    # The whole reply, every line, follows "Response:".
    assert "   Response: " + reply.replace("\r\n", "\n") in r.out
    if "Relay" in reply:
        assert "Note: Your SMTP server requires authentication" in r.out
    assert srv.messages == []


def test_refused_data_command():
    script = dialogue((b"EHLO", b"250 hi\r\n"), (b"MAIL", b"250 ok\r\n"), (b"RCPT", b"250 ok\r\n"),
                      (b"DATA", b"503 bad sequence\r\n"), (b"QUIT", b"221 bye\r\n"))
    with ScriptedServer(script) as srv:
        r = send(srv.port, "-BODY", "x")
        srv.join()
    assert r.code == 4, r
    assert " SMTP error: an unexpected response after DATA command\n   Response: 503 bad sequence" in r.out
    assert srv.error is None


@pytest.mark.parametrize("refusal", [b"500 5.5.1 command unrecognized\r\n", b"502 not implemented\r\n"])
def test_server_that_does_not_know_ehlo_gets_helo(refusal):
    script = dialogue((b"EHLO", refusal), (b"HELO", b"250 hi\r\n"), (b"MAIL", b"250 ok\r\n"),
                      (b"RCPT", b"250 ok\r\n"), (b"DATA", b"354 go\r\n"), (None, b"250 queued\r\n"),
                      (b"QUIT", b"221 bye\r\n"))
    with ScriptedServer(script) as srv:
        r = send(srv.port, "-BODY", "x", "-HELO", "client.test")
        srv.join()
    assert r.code == 0, r
    assert srv.error is None
    assert srv.received.startswith(b"EHLO client.test\r\nHELO client.test\r\nMAIL FROM:")


def test_starttls_needs_ehlo():
    script = dialogue((b"EHLO", b"502 not implemented\r\n"))
    with ScriptedServer(script) as srv:
        r = send(srv.port, "-BODY", "x", "-STARTTLS")
        srv.join()
    assert r.code == 5, r
    assert "an unexpected response after EHLO command" in r.out
    assert b"HELO" not in srv.received


def test_server_closing_mid_dialogue_is_a_network_failure():
    with RecordingServer(close_at="DATA") as srv:
        r = send(srv.port, "-BODY", "x")
    assert r.code == 4, r
    assert f"OS: {CLOSED_BY_PEER} [1226]" in r.out
    assert "File:" not in r.out


def test_silent_server_and_timeout():
    with ScriptedServer([("sleep", 8)]) as srv:
        r = send(srv.port, "-BODY", "x", "-TIMEOUT", "1")
    assert r.code == 5, r
    assert "   Time-out: no greeting from the server within 1 s" in r.out, r
    assert "unexpected response" not in r.out, r
    assert "Couldn't connect to server, Error: (no additional information available)" in r.out


def test_nothing_listening_on_the_default_server():
    r = send(free_port(), "-BODY", "x")
    assert r.code == 5, r
    assert f"Couldn't connect to server, Error: {CONNECTION_REFUSED}\n" in r.out
    assert "Note: Try to specify -SMTP\n      read more at: https://" in r.out


def test_unknown_host():
    r = run_tool("-SERVER", "no-such-host.invalid", "-FROM", "a@example.com", "-TO", "b@example.com", "-BODY", "x")
    assert r.code == 5, r
    assert f"Couldn't connect to server, Error: {HOST_NOT_FOUND}\n" in r.out
    assert "Note: Solutions to common problems are available at:" in r.out


BLOCK = 64 * 1024


def eml_bytes():
    """A leading dot, and a line start split by the edge of the first read block."""
    body = b".first line starts with a dot\r\nSubject: streamed\r\n\r\n"
    while len(body) + 72 < BLOCK - 1:
        body += b"x" * 70 + b"\r\n"
    body += b"x" * (BLOCK - 1 - len(body)) + b"\r"
    assert len(body) == BLOCK
    return body + b"\n.second chunk starts inside a line end\r\n" + (b"y" * 70 + b"\r\n") * 80 + b"..end\r\n"


def test_openeml_streams_to_to_cc_and_bcc(server, tmp_path):
    eml = tmp_path / "msg.eml"
    eml.write_bytes(eml_bytes())
    r = send(server.port, "-OPENEML", str(eml), "-CC", "c@example.com", "-BCC", "d@example.com",
             to=("a@example.com", "b@example.com"))
    assert r.code == 0, r
    [m] = server.messages
    assert m.rcpt_tos == ["a@example.com", "b@example.com", "c@example.com", "d@example.com"]
    # The file ends with CR LF, so it arrives exactly as it is.
    assert m.content == eml_bytes()


def test_openeml_wire_bytes_are_stuffed_once(tmp_path):
    eml = tmp_path / "msg.eml"
    eml.write_bytes(eml_bytes())
    script = dialogue((b"EHLO", b"250 hi\r\n"), (b"MAIL", b"250 ok\r\n"), (b"RCPT", b"250 ok\r\n"),
                      (b"DATA", b"354 go\r\n"), (None, b"250 queued\r\n"), (b"QUIT", b"221 bye\r\n"))
    with ScriptedServer(script) as srv:
        r = send(srv.port, "-OPENEML", str(eml))
        srv.join()
    assert r.code == 0, r
    assert srv.error is None
    data = srv.received.split(b"DATA\r\n", 1)[1].split(b"\r\n.\r\n", 1)[0]
    stuffed = b"." + eml_bytes().replace(b"\r\n.", b"\r\n..")
    # The file's own last line end is the one before the end-of-data dot.
    assert data + b"\r\n" == stuffed


def test_openeml_file_split(server, tmp_path):
    eml = tmp_path / "msg.eml"
    eml.write_bytes(b"Subject: s\r\n\r\nbody\r\n")
    r = send(server.port, "-OPENEML", str(eml), "-SPLIT", "-CC", "ignored@example.com",
             to=("a@example.com", "b@example.com"))
    assert r.code == 0, r
    assert "1 of 2... OK" in r.out and "2 of 2... OK" in r.out
    assert [m.rcpt_tos for m in server.messages] == [["a@example.com"], ["b@example.com"]]


@pytest.mark.parametrize("content,code,text", [
    (None, 1, "File: {path} - OS error: " + FILE_NOT_FOUND + "\n"),
    (b"", 4, "       File: the file contains no data"),
])
def test_openeml_file_problems(server, tmp_path, content, code, text):
    eml = tmp_path / "msg.eml"
    if content is not None:
        eml.write_bytes(content)
    r = send(server.port, "-OPENEML", str(eml))
    assert r.code == code, r
    assert text.format(path=eml) in r.out
    assert server.messages == []


def test_traces_helo_name_and_bind_address(server):
    r = send(server.port, "-BODY", "x", "-DEBUGX", "-HELO", "client.example.org", "-IP", "127.0.0.2", "-Q")
    assert r.code == 0, r
    assert "tarvelsend: EHLO client.example.org\n" in r.out
    assert "tarvelsend: QUIT\n" in r.out
    assert "SMTP server: " not in r.out  # the reply echo obeys -Q, the trace does not
    assert server.commands[0] == "EHLO client.example.org"
    assert server.handler.peers[0][0] == "127.0.0.2"
    assert server.handler.peers[0][1] != server.port  # an ephemeral local port
    r = send(server.port, "-BODY", "x", "-DEBUG")
    assert "SMTP server: 220 " in r.out and "SMTP server: 221 Bye" in r.out


def test_log_files_for_an_ordinary_run(server, tmp_path):
    ok, bad = tmp_path / "ok.log", tmp_path / "bad.log"
    r = send(server.port, "-BODY", "x", "-LS", str(ok), "-LF", str(bad), to=("a@example.com", "b@example.com"))
    assert r.code == 0, r
    [line] = ok.read_text().splitlines()
    fields = line.split("\t")
    assert fields[1].startswith("to a@example.com,") and fields[1].endswith("b@example.com")
    assert fields[2:] == ["e-mail(s) sent without errors", "ErrorLevel 0"]
    assert not bad.exists()
    r = send(free_port(), "-BODY", "x", "-LOG", str(bad), "-LF", str(bad))
    lines = bad.read_text().splitlines()
    assert len(lines) == 2 and lines[0] == lines[1] and lines[0].endswith("ErrorLevel 5")
