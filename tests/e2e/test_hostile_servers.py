"""Broken and hostile servers: every run ends, within its time-out, with memory bounded,
and with an exit code that tells the truth.

Each row names a server, the extra arguments and the expected exit code. The deadline is
several times -TIMEOUT and only catches a hang; the memory ceiling only catches growth.
"""
import os
import socket
import subprocess
import threading
import time
from contextlib import contextmanager
from dataclasses import dataclass, field

import pytest
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

from conftest import BIN, CLOSED_BY_PEER, WINDOWS, needs_test_ca
from smtp_server import HOST, RecordingHandler, RecordingServer, ScriptedServer, dialogue
from tls_util import Pki

TIMEOUT = 2          # the -TIMEOUT of every row
DEADLINE = 30        # seconds; far above any bounded run
MEMORY_CEILING_KB = 256 * 1024


@dataclass
class Outcome:
    code: int
    out: str
    seconds: float
    max_rss_kb: int
    killed: bool


def run_bounded(args, stdout=None, env=None):
    """Runs the binary, kills it at DEADLINE, and reports its own peak memory."""
    full_env = dict(os.environ, NO_COLOR="1", LC_ALL="C.UTF-8")
    full_env.update(env or {})
    capture = stdout is None
    proc = subprocess.Popen([BIN, *args], stdout=subprocess.PIPE if capture else stdout,
                            stderr=subprocess.STDOUT if capture else subprocess.DEVNULL,
                            env=full_env)
    killed = []
    timer = threading.Timer(DEADLINE, lambda: (killed.append(1), proc.kill()))
    start = time.monotonic()
    timer.start()
    out = proc.stdout.read() if capture else b""
    _, status, usage = os.wait4(proc.pid, 0)
    timer.cancel()
    proc.returncode = os.waitstatus_to_exitcode(status)  # reaped here, not by Popen
    if capture:
        proc.stdout.close()
    return Outcome(proc.returncode, out.decode("utf-8", "replace"), time.monotonic() - start,
                   usage.ru_maxrss, bool(killed))


def base_args(port, *extra):
    return ["-SERVER", HOST, "-PORT", str(port), "-FROM", "sender@example.com",
            "-TO", "rcpt@example.com", "-BODY", "hello", "-TIMEOUT", str(TIMEOUT), *extra]


# ---- servers -------------------------------------------------------------------------

@contextmanager
def scripted(script, tls_context=None):
    with ScriptedServer(script, tls_context=tls_context) as srv:
        yield srv


def scripted_tls(script):
    """The same script inside TLS from the first byte (the client runs with -SSL -ITE)."""
    return lambda pki: scripted(script, pki.server_context())


def to_data(*, greeting=b"220 ready\r\n"):
    """A script up to and including the 354 to DATA."""
    return [("send", greeting), ("expect", b"EHLO"), ("send", b"250 hi\r\n"),
            ("expect", b"MAIL"), ("send", b"250 ok\r\n"), ("expect", b"RCPT"),
            ("send", b"250 ok\r\n"), ("expect", b"DATA"), ("send", b"354 go\r\n")]


CLOSE_AT = {
    # step -> script that closes the connection where that step waits for its reply
    "greeting": [("close",)],
    "EHLO": [("send", b"220 ready\r\n"), ("expect", b"EHLO"), ("close",)],
    "MAIL": dialogue((b"EHLO", b"250 hi\r\n"), (b"MAIL", None)),
    "RCPT": dialogue((b"EHLO", b"250 hi\r\n"), (b"MAIL", b"250 ok\r\n"), (b"RCPT", None)),
    "DATA": dialogue((b"EHLO", b"250 hi\r\n"), (b"MAIL", b"250 ok\r\n"), (b"RCPT", b"250 ok\r\n"),
                     (b"DATA", None)),
    "end of data": to_data() + [("recv_data",), ("close",)],
}


class OwnLoginServer(RecordingServer):
    """aiosmtpd answering AUTH LOGIN with its own built-in prompts."""

    def __init__(self):
        super().__init__(handler=RecordingHandler())
        self.logins = []

    def _authenticate(self, server, session, envelope, mechanism, data):
        ok = isinstance(data, LoginPassword) and (data.login, data.password) == (b"alice", b"pw 1")
        self.logins.append((mechanism, ok))
        return AuthResult(success=ok)

    def factory(self):
        return SMTP(self.handler, hostname="test.local", authenticator=self._authenticate,
                    auth_require_tls=False, decode_data=False)


@pytest.fixture(scope="module")
def pki(tmp_path_factory):
    return Pki(tmp_path_factory.mktemp("pki"))


class RenegotiatingServer:
    """`openssl s_server` limited to TLS 1.2, driven through its console: it answers each
    command, and asks for a renegotiation (its `r` command) before the reply to EHLO."""

    REPLIES = [(b"EHLO", b"r"), (b"MAIL", b"250 ok"), (b"RCPT", b"250 ok"),
               (b"DATA", b"354 go"), (b".", b"250 queued"), (b"QUIT", b"221 bye")]

    def __init__(self, pki):
        self.pki = pki
        with socket_port() as port:
            self.port = port
        self.proc = subprocess.Popen(
            ["openssl", "s_server", "-accept", f"{HOST}:{self.port}", "-naccept", "1", "-tls1_2",
             "-cert", pki.path("server.pem"), "-key", pki.path("server.key"), "-crlf"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.renegotiated = False
        self.thread = threading.Thread(target=self._drive, daemon=True)

    def _say(self, text):
        self.proc.stdin.write(text + b"\n")
        self.proc.stdin.flush()

    def _drive(self):
        pending = list(self.REPLIES)
        greeted = False
        for line in self.proc.stdout:
            line = line.rstrip(b"\r\n")
            if not greeted and line.startswith(b"CIPHER is"):
                self._say(b"220 ready")
                greeted = True
            elif line.startswith(b"SSL_do_handshake -> 1"):
                self.renegotiated = True
                time.sleep(0.5)  # the renegotiation runs before the reply follows
                self._say(b"250 hi")
            elif pending and (line == b"." if pending[0][0] == b"." else
                              line.upper().startswith(pending[0][0])):
                self._say(pending.pop(0)[1])

    def __enter__(self):
        # s_server prints ACCEPT once it listens.
        for line in self.proc.stdout:
            if line.startswith(b"ACCEPT"):
                break
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.proc.kill()
        self.proc.wait()
        self.thread.join(5)


@contextmanager
def socket_port():
    with socket.socket() as s:
        s.bind((HOST, 0))
        yield s.getsockname()[1]


# ---- the table -----------------------------------------------------------------------

@dataclass
class Row:
    name: str
    server: object                 # callable(pki) -> context manager with .port
    extra: list = field(default_factory=list)
    code: int = 0
    says: str = ""                 # a text the output must hold
    check: object = None           # callable(server, outcome) for anything else
    runs: int = 1


def big_attachment(tmp):
    path = tmp / "big.bin"
    path.write_bytes(os.urandom(1024) * (16 * 1024))  # 16 MiB: more than the socket buffers hold
    return str(path)


def delivered(srv, outcome):
    assert len(srv.messages) == 1, outcome


def no_quit(srv, outcome):
    """After a wait that ran out, the client leaves without waiting a second time."""
    assert b"QUIT" not in bytes(srv.received), (bytes(srv.received), outcome.out)


def one_timeout(srv, outcome):
    """A silent server holds the run for one -TIMEOUT (4 s), not two: measured by the server,
    from accept to the client's close, so the start-up of the program does not count."""
    no_quit(srv, outcome)
    srv.join(5)
    assert srv.held is not None and srv.held < 6.5, (srv.held, outcome.out)


def shows_no_escape(srv, outcome):
    assert "\x1b" not in outcome.out and "\x9b" not in outcome.out, outcome.out
    assert "\\x1B]0;owned\\x07" in outcome.out, outcome.out


SILENT = [("expect", b"QUIT")]  # says nothing; reads until the client goes away
HOSTILE_REPLY = b"220 \x1b]0;owned\x07\x1b[2J\xc2\x9b2J\x1b]52;c;ZXZpbA==\x07 ready\r\n"
OVER_CAP = b"220 " + b"x" * (64 * 1024 + 1) + b"\r\n"


ROWS = [
    Row("endless reply", lambda _: scripted([("flood", b"220-" + b"x" * 1000 + b"\r\n")]), code=5,
        says="an unexpected response after login"),
    Row("endless reply to EHLO", lambda _: scripted(
        [("send", b"220 ready\r\n"), ("expect", b"EHLO"), ("flood", b"250-AUTH LOGIN\r\n")]),
        extra=["-AUTH", "LOGIN", "-USER", "u", "-PASS", "p"], code=5,
        says="an unexpected response after EHLO command"),
    Row("trickle", lambda _: scripted([("trickle", b"220-still here\r\n", 0.5)]), code=5,
        says="no greeting from the server within 2 s"),
    Row("never greets", lambda _: scripted(SILENT), extra=["-TIMEOUT", "4"], code=5,
        says="Time-out: no greeting from the server within 4 s", check=one_timeout),
    Row("never greets inside TLS", scripted_tls(SILENT), extra=["-SSL", "-ITE", "-TIMEOUT", "4"], code=5,
        says="Time-out: no greeting from the server within 4 s", check=one_timeout),
    Row("never answers the TLS handshake", lambda _: scripted(SILENT), extra=["-SSL", "-ITE"], code=5,
        says="Time-out: the TLS handshake did not finish within 2 s", check=no_quit),
    Row("no reply to MAIL", lambda _: scripted(
        [("send", b"220 ready\r\n"), ("expect", b"EHLO"), ("send", b"250 hi\r\n"), ("expect", b"MAIL"),
         *SILENT]), code=4, says="Time-out: no reply to MAIL FROM within 2 s", check=no_quit),
    Row("no reply to MAIL inside TLS", scripted_tls(
        [("send", b"220 ready\r\n"), ("expect", b"EHLO"), ("send", b"250 hi\r\n"), ("expect", b"MAIL"),
         *SILENT]), extra=["-SSL", "-ITE"], code=4, says="Time-out: no reply to MAIL FROM within 2 s",
        check=no_quit),
    Row("escape sequences in replies", lambda _: scripted(
        [("send", HOSTILE_REPLY), ("expect", b"EHLO"), ("send", b"554 \x1b]0;owned\x07 no\r\n")]),
        extra=["-DEBUG", "-DEBUGX"], code=5, says="Response: 554 \\x1B]0;owned\\x07 no", check=shows_no_escape),
    Row("escape sequences in replies inside TLS", scripted_tls(
        [("send", HOSTILE_REPLY), ("expect", b"EHLO"), ("send", b"554 \x1b]0;owned\x07 no\r\n")]),
        extra=["-SSL", "-ITE", "-DEBUG"], code=5, says="SMTP server: 220 \\x1B]0;owned", check=shows_no_escape),
    Row("complete reply past the cap", lambda _: scripted([("send", OVER_CAP), *SILENT]), code=5,
        says="an unexpected response after login"),
    Row("complete reply past the cap inside TLS", scripted_tls([("send", OVER_CAP), *SILENT]),
        extra=["-SSL", "-ITE"], code=5, says="an unexpected response after login"),
    Row("stop reading during DATA", lambda _: scripted(to_data() + [("sleep", 10)]),
        extra=["-ATTACH", "BIG"], code=4, says="Time-out: the server did not take what was sent within 2 s"),
    # Each send may make a little progress; the block as a whole must not outlast -TIMEOUT.
    Row("slow reader during DATA", lambda _: scripted(to_data() + [("drip", 4096, 0.5)]),
        extra=["-ATTACH", "BIG"], code=4, says="Time-out: the server did not take what was sent within 2 s"),
    Row("early reply during DATA", lambda _: scripted(
        to_data() + [("send", b"250 early\r\n"), ("recv_data",), ("send", b"554 refused\r\n"),
                     ("expect", b"RSET"), ("send", b"250 ok\r\n")]),
        # A long message, so that the early reply surely arrives while it is sent; a longer
        # time-out, so that a slow reader on a loaded machine is not taken for a stall.
        extra=["-ATTACH", "BIG", "-TIMEOUT", "5"], code=4,
        says="an unexpected response after end-of-mail indicator"),
    Row("merged greeting", lambda _: scripted([("send", b"554 go away\r\n220 welcome\r\n")]), code=5,
        says="an unexpected response after login"),
    *[Row(f"close at {step}", lambda _, s=script: scripted(s), code=5 if step in ("greeting", "EHLO") else 4,
          says=CLOSED_BY_PEER)
      for step, script in CLOSE_AT.items()],
    Row("endless reply inside TLS", scripted_tls([("flood", b"220-" + b"x" * 1000 + b"\r\n")]),
        extra=["-SSL", "-ITE"], code=5, says="an unexpected response after login"),
    Row("trickle inside TLS", scripted_tls([("trickle", b"220-still here\r\n", 0.5)]),
        extra=["-SSL", "-ITE"], code=5, says="no greeting from the server within 2 s"),
    Row("trickled TLS handshake", lambda _: scripted(
        [("send", b"\x16\x03\x03\x40\x00"), ("trickle", b"\x00", 0.5)]),  # a 16 KiB record, slowly
        extra=["-SSL", "-ITE"], code=5, says="the TLS handshake did not finish within 2 s"),
    Row("merged greeting inside TLS", scripted_tls([("send", b"554 go away\r\n220 welcome\r\n")]),
        extra=["-SSL", "-ITE"], code=5, says="an unexpected response after login"),
    Row("stop reading during DATA inside TLS", scripted_tls(to_data() + [("sleep", 10)]),
        extra=["-SSL", "-ITE", "-ATTACH", "BIG"], code=4,
        says="Time-out: the server did not take what was sent within 2 s"),
    Row("early reply during DATA inside TLS", scripted_tls(
        to_data() + [("send", b"250 early\r\n"), ("recv_data",), ("send", b"554 refused\r\n"),
                     ("expect", b"RSET"), ("send", b"250 ok\r\n")]),
        extra=["-SSL", "-ITE", "-ATTACH", "BIG", "-TIMEOUT", "5"], code=4,
        says="an unexpected response after end-of-mail indicator"),
    Row("close at MAIL inside TLS", scripted_tls(CLOSE_AT["MAIL"]), extra=["-SSL", "-ITE"], code=4,
        says=CLOSED_BY_PEER),
    Row("renegotiation", lambda pki: RenegotiatingServer(pki), extra=["-SSL", "-ITE"], code=0,
        check=lambda srv, o: srv.renegotiated or pytest.fail("no renegotiation happened")),
    Row("LOGIN with the server's own prompts", lambda _: OwnLoginServer(),
        extra=["-AUTH", "LOGIN", "-USER", "alice", "-PASS", "pw 1"], code=0,
        check=lambda srv, o: (delivered(srv, o), srv.logins == [("LOGIN", True)] or pytest.fail(srv.logins))),
    Row("-IP twice", lambda _: RecordingServer(), extra=["-IP", "127.0.0.2"], code=0, runs=2,
        check=lambda srv, o: len(srv.messages) == 2 or pytest.fail(o.out)),
]


@pytest.mark.parametrize("row", ROWS, ids=[r.name for r in ROWS])
def test_broken_server_cannot_hang_grow_or_fake_success(row, pki, tmp_path):
    if WINDOWS and row.name == "renegotiation":
        pytest.skip("not on Windows under wine: its Schannel does not renegotiate")
    extra = [big_attachment(tmp_path) if a == "BIG" else a for a in row.extra]
    with row.server(pki) as srv:
        for _ in range(row.runs):
            o = run_bounded(base_args(srv.port, *extra))
            assert not o.killed, f"hung: {o.out}"
            assert o.code == row.code, o.out
            assert o.max_rss_kb < MEMORY_CEILING_KB, o.max_rss_kb
            assert row.says in o.out, o.out
            assert "File:" not in o.out, o.out
        if row.check:
            row.check(srv, o)


@needs_test_ca
def test_auto_upgrades_before_sending_a_password(pki):
    """STARTTLS and mechanisms offered in the clear: AUTO authenticates only inside TLS
    (the server refuses AUTH outside TLS, so success proves it)."""
    from auth_util import AuthServer
    with AuthServer({"alice": "pw"}, tls_context=pki.server_context(), exclude=["CRAM-MD5", "NTLM"],
                    ehlo_lines_before_tls=["AUTH LOGIN PLAIN", "STARTTLS"]) as srv:
        o = run_bounded(base_args(srv.port, "-USER", "alice", "-PASS", "pw"),
                        env=pki.trusting_env())
    assert not o.killed and o.code == 0, o.out
    assert srv.attempts == [("PLAIN", "alice")]


@pytest.mark.parametrize("extra", [["-TO", ";"], ["-TO", ";", "-SPLIT"], ["-TO", " , ", "-CC", ";"]],
                         ids=["separators", "separators with -SPLIT", "blank To and Cc"])
def test_no_recipient_is_no_success(extra):
    with RecordingServer() as srv:
        args = base_args(srv.port)
        args = args[:args.index("-TO")] + args[args.index("-TO") + 2:] + extra
        o = run_bounded(args)
    assert o.code == 6, o.out
    assert srv.messages == []


def test_a_reader_that_goes_away_cannot_stop_the_mail():
    read_end, write_end = os.pipe()
    os.close(read_end)  # like `| head -n 1` after its line
    with RecordingServer() as srv:
        o = run_bounded(base_args(srv.port), stdout=write_end)
    os.close(write_end)
    assert not o.killed
    assert o.code == 0
    assert len(srv.messages) == 1


# CR and LF separate addresses before the log sees them; the line must hold either way.
@pytest.mark.parametrize("address,field", [
    ("b\tErrorLevel 0@example.com", b"to b\\tErrorLevel 0@example.com"),
    ("b\\t@example.com", b"to b\\\\t@example.com"),
    ("b@example.com\r\nForged line", None),
    ("b@example.com\nx\ty", None),
], ids=["TAB", "backslash", "CR LF", "LF"])
def test_a_run_log_line_keeps_its_fields(address, field, tmp_path):
    log = tmp_path / "run.log"
    with RecordingServer() as srv:
        args = base_args(srv.port, "-LOG", str(log))
        args[args.index("-TO") + 1] = address
        o = run_bounded(args)
    assert not o.killed
    lines = log.read_bytes().split(b"\n")
    assert lines[-1] == b"" and len(lines) == 2, lines
    assert b"\r" not in lines[0], lines
    fields = lines[0].split(b"\t")
    assert len(fields) == 4, fields
    if field is not None:
        assert fields[1] == field, fields
    assert fields[3] == b"ErrorLevel %d" % o.code, (fields, o.out)
