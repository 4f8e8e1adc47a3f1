"""-REPORT: the JSON document of a run, checked against what the server recorded.

Each outcome row runs the program once against a real server (aiosmtpd, or a scripted
one for replies aiosmtpd does not give) and compares the document with the server's
record: who it accepted, what arrived, and what it answered.
"""
import base64
import email
import json
import os
from dataclasses import dataclass, field

import pytest

from auth_util import AuthServer
from conftest import WINDOWS, needs_test_ca, run_tool
from smtp_server import HOST, RecordingServer, ScriptedServer, dialogue, free_port
from tls_util import Pki, StartTlsServer

TIMEOUT = "3"


def args_for(port, *extra):
    return ["-SERVER", HOST, "-PORT", str(port), "-FROM", "sender@example.com",
            "-TO", "rcpt@example.com", "-BODY", "hello", "-TIMEOUT", TIMEOUT, *extra]


def load(path):
    raw = path.read_bytes()
    raw.decode("utf-8")  # strict: every byte is well-formed UTF-8
    return json.loads(raw)


def header(content, name):
    return email.message_from_bytes(content)[name]


# ---- the outcome table -----------------------------------------------------------------

@dataclass
class Row:
    name: str
    server: object            # callable() -> context manager with .port, or None
    extra: list = field(default_factory=list)
    code: int = 0
    outcome: str = "sent"
    step: str = None          # the failure's step, None for no failure
    cls: str = None
    reply: int = None         # the failure's reply code
    enhanced: str = None
    check: object = None      # callable(server, document) for the rest


def sent_as_recorded(srv, doc):
    msg, = srv.messages
    t, = doc["transactions"]
    assert t["sender"] == msg.mail_from
    assert [r["address"] for r in t["recipients"] if r["accepted"]] == msg.rcpt_tos
    assert all(r["reply"]["code"] == 250 for r in t["recipients"])
    assert t["message_id"] == header(msg.content, "Message-ID")
    assert t["end_of_data_reply"] == {"code": 250, "enhanced": None, "text": "250 Message accepted"}
    # What arrived, un-stuffed, with CR LF line ends and the final line end; the
    # document counts the stuffed bytes and the end-of-data line (".\r\n").
    assert t["data_bytes"] >= len(msg.content) + 3
    assert t["failure"] is None
    c = doc["connection"]
    assert (c["server"], c["address"], c["port"]) == (HOST, HOST, srv.port)
    assert c["tls"] is None and c["auth_mechanism"] is None


def split_with_one_refused(srv, doc):
    assert [m.rcpt_tos for m in srv.messages] == [["rcpt@example.com"], ["c@example.com"]]
    a, b, c = doc["transactions"]
    assert [t["recipients"][0]["address"] for t in (a, c)] == ["rcpt@example.com", "c@example.com"]
    assert a["failure"] is None and c["failure"] is None
    assert a["end_of_data_reply"]["code"] == 250 and c["end_of_data_reply"]["code"] == 250
    assert b["recipients"] == [{"address": "b@example.com", "accepted": False,
                                "reply": {"code": 550, "enhanced": "5.1.1", "text": "550 5.1.1 no such user"}}]
    assert b["data_bytes"] is None and b["end_of_data_reply"] is None
    assert b["failure"]["step"] == "rcpt" and b["failure"]["class"] == "permanent"


def refused_login(srv, doc):
    assert [mechanism for mechanism, _ in srv.attempts] == ["PLAIN"]
    assert srv.messages == []
    assert doc["connection"]["auth_mechanism"] is None
    assert any(line.startswith("AUTH") for line in doc["connection"]["ehlo"])
    assert doc["transactions"] == []
    text = json.dumps(doc)
    # Neither the password nor the AUTH PLAIN line that carried it.
    assert "wrong-pw" not in text and base64.b64encode(b"\0alice\0wrong-pw").decode() not in text


def nothing_sent(srv, doc):
    if srv is not None:
        assert srv.messages == []


def says(text):
    def check(srv, doc):
        nothing_sent(srv, doc)
        assert text in doc["failure"]["text"], doc["failure"]
    return check


def unreachable(_, doc):
    c = doc["connection"]
    assert c["address"] is None and c["ehlo"] == [] and doc["transactions"] == []
    assert doc["failure"]["reply"] is None


def timed_out(srv, doc):
    assert "no greeting from the server within 3 s" in doc["failure"]["text"]


def refused_at_end_of_data(srv, doc):
    t, = doc["transactions"]
    assert [r["accepted"] for r in t["recipients"]] == [True]
    assert t["end_of_data_reply"] is None
    assert t["failure"]["reply"]["text"] == "554 5.7.1 message refused: spam"


EML = b"From: sender@example.com\r\nTo: rcpt@example.com\r\nSubject: kept\r\n\r\n.leading dot\r\n"


def sent_from_file(srv, doc):
    msg, = srv.messages
    t, = doc["transactions"]
    assert t["message_id"] is None  # the file is sent as it is
    assert msg.content.replace(b"\r\n", b"\n") == EML.replace(b"\r\n", b"\n")
    assert t["data_bytes"] == len(EML) + 1 + 3  # the dot stuffed, and ".\r\n"
    assert t["end_of_data_reply"]["code"] == 250


def saved(_, doc):
    assert doc["connection"] is None and doc["transactions"] == [] and doc["failure"] is None


def unreachable_server():
    class Nobody:
        port = free_port()

        def __enter__(self):
            return self

        def __exit__(self, *exc):
            pass
    return Nobody()


ROWS = [
    Row("sent", RecordingServer, check=sent_as_recorded),
    Row("split with one refused copy",
        lambda: RecordingServer(refuse_rcpt={"b@example.com": "550 5.1.1 no such user"}),
        extra=["-TO", "b@example.com,c@example.com", "-SPLIT"], code=4, outcome="failed",
        step="rcpt", cls="permanent", reply=550, enhanced="5.1.1", check=split_with_one_refused),
    Row("refused login", lambda: AuthServer({"alice": "right"}, exclude=["CRAM-MD5", "NTLM", "LOGIN"]),
        extra=["-AUTH", "PLAIN", "-USER", "alice", "-PASS", "wrong-pw"], code=5, outcome="failed",
        step="auth", cls="permanent", reply=535, enhanced="5.7.8", check=refused_login),
    Row("unreachable", unreachable_server, code=5, outcome="failed", step="connect", cls="temporary",
        check=unreachable),
    Row("time-out", lambda: ScriptedServer([("expect", b"QUIT")]), code=5, outcome="failed",
        step="connect", cls="temporary", check=timed_out),
    Row("4xx", lambda: RecordingServer(refuse_mail="451 4.3.0 try again later"), code=4, outcome="failed",
        step="mail", cls="temporary", reply=451, enhanced="4.3.0", check=nothing_sent),
    Row("5xx", lambda: ScriptedServer(dialogue(
        (b"EHLO", b"250 hi\r\n"), (b"MAIL", b"250 ok\r\n"), (b"RCPT", b"250 ok\r\n"), (b"DATA", b"354 go\r\n"),
        (None, b"554 5.7.1 message refused: spam\r\n"), (b"QUIT", b"221 bye\r\n"))),
        code=4, outcome="failed", step="data", cls="permanent", reply=554, enhanced="5.7.1",
        check=refused_at_end_of_data),
    Row("bad input", RecordingServer, extra=["-FROM", "a@example.com, b@example.com"], code=30, outcome="failed", step="input",
        cls="permanent", check=says("Error: not a single e-mail address: a@example.com, b@example.com")),
    Row("file not found", RecordingServer, extra=["-ATTACH", "no-such-file.bin"], code=1, outcome="failed",
        step="input", cls="permanent", check=says("no-such-file.bin")),
    # The parser stops at the bad port, before it reaches -REPORT.
    Row("bad port", RecordingServer, extra=["-PORT", "99999"], code=9, outcome="failed", step="input",
        cls="permanent", check=says("Invalid port number")),
    Row("sent from a message file", RecordingServer, extra=["-OPENEML", "EML"], check=sent_from_file),
    Row("saved", lambda: None, extra=["-SAVEEML", "SAVED"], outcome="saved", check=saved),
]


@pytest.mark.parametrize("row", ROWS, ids=[r.name for r in ROWS])
def test_report_tells_what_the_server_saw(row, tmp_path):
    report = tmp_path / "report.json"
    (tmp_path / "in.eml").write_bytes(EML)
    files = {"SAVED": str(tmp_path / "out.eml"), "EML": str(tmp_path / "in.eml")}
    extra = [files.get(a, a) for a in row.extra]
    server = row.server()
    if server is None:
        o = run_tool(*args_for(1, *extra, "-REPORT", str(report)))
        srv = None
    else:
        with server as srv:
            o = run_tool(*args_for(srv.port, *extra, "-REPORT", str(report)))
    assert o.code == row.code, o.out
    doc = load(report)
    assert doc["schema"] == 1 and doc["exit_code"] == o.code and doc["outcome"] == row.outcome, doc
    assert doc["duration_ms"] >= 0 and doc["start"].endswith("Z")
    if row.step is None:
        assert doc["failure"] is None, doc
    else:
        f = doc["failure"]
        assert (f["step"], f["class"]) == (row.step, row.cls), doc
        if row.reply is not None:
            assert (f["reply"]["code"], f["reply"]["enhanced"]) == (row.reply, row.enhanced), doc
    if row.check:
        row.check(srv, doc)
    assert [p.name for p in tmp_path.iterdir() if ".tmp-" in p.name] == []
    if row.outcome == "saved":
        assert (tmp_path / "out.eml").exists()


# ---- standard output, warnings, TLS ------------------------------------------------------

def test_report_on_standard_output_leaves_the_console_to_standard_error(tmp_path):
    import subprocess
    from conftest import BIN
    env = dict(os.environ, NO_COLOR="1", LC_ALL="C.UTF-8")
    with RecordingServer() as srv:
        proc = subprocess.run([BIN, *args_for(srv.port, "-PRIORITY", "urgent", "-REPORT", "-")], env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    assert proc.returncode == 11, proc.stderr  # the warning level, as without -REPORT
    doc = json.loads(proc.stdout.decode("utf-8"))
    assert doc["outcome"] == "sent-with-warnings"
    assert doc["warnings"] == [{"level": 11, "text": "Warning: Unknown parameter: urgent"}]
    assert b"sent with some warnings" in proc.stderr
    assert len(srv.messages) == 1


def test_warnings_of_the_composed_page_are_each_listed(tmp_path):
    page = tmp_path / "page.html"
    page.write_text('<p><img alt="x"> <img src="absent.png"></p>')
    report = tmp_path / "report.json"
    with RecordingServer() as srv:
        o = run_tool(*args_for(srv.port, "-HTMLFILE", str(page), "-REPORT", str(report)))
    assert o.code == 13, o.out  # the last warning's level, as without -REPORT
    doc = load(report)
    assert doc["outcome"] == "sent-with-warnings"
    assert [(w["level"], w["text"]) for w in doc["warnings"]] == [
        (12, "Warning: Bad IMG tag, image skipped"),
        (13, "Warning: Can't open image file: absent.png")]


def test_a_report_that_cannot_be_written_is_a_warning(tmp_path):
    with RecordingServer() as srv:
        o = run_tool(*args_for(srv.port, "-REPORT", str(tmp_path / "missing" / "report.json")))
    # The message went: a changed exit code would have a script send it again.
    assert o.code == 0, o.out
    assert len(srv.messages) == 1
    assert "Warning: Can't write report file" in o.out


def test_a_report_replaces_the_one_before(tmp_path):
    report = tmp_path / "report.json"
    report.write_text("old")
    with RecordingServer() as srv:
        run_tool(*args_for(srv.port, "-REPORT", str(report)))
    assert load(report)["outcome"] == "sent"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["report.json"]


@pytest.fixture(scope="module")
def pki(tmp_path_factory):
    return Pki(tmp_path_factory.mktemp("pki"))


@pytest.mark.parametrize("verify", [True, False], ids=["verified", "-IGNORETLSERRORS"])
def test_tls_and_authentication_facts(verify, pki, tmp_path):
    if verify and WINDOWS:
        pytest.skip("not on Windows: the test CA is trusted through SSL_CERT_FILE")
    report = tmp_path / "report.json"
    extra = ["-STARTTLS", "-REPORT", str(report)] + ([] if verify else ["-ITE"])
    with StartTlsServer(pki.server_context()) as srv:
        o = run_tool(*args_for(srv.port, *extra), env=pki.trusting_env() if verify else None)
    assert o.code == 0, o.out
    c = load(report)["connection"]
    assert c["tls"]["version"].startswith("TLS v1.")
    assert c["tls"]["cipher"]
    assert c["tls"]["certificate_subject"] == "CN=server"
    assert c["tls"]["certificate_verified"] is verify
    # The offers of the EHLO inside TLS, which replace those made before the upgrade.
    assert "STARTTLS" not in c["ehlo"] and "8BITMIME" in c["ehlo"], c["ehlo"]


def test_auth_mechanism_and_offers(tmp_path):
    report = tmp_path / "report.json"
    with AuthServer({"alice": "s3cret"}, exclude=["CRAM-MD5", "NTLM"]) as srv:
        o = run_tool(*args_for(srv.port, "-AUTH", "LOGIN", "-USER", "alice", "-PASS", "s3cret",
                               "-REPORT", str(report)))
    assert o.code == 0, o.out
    raw = report.read_bytes()
    # Neither the password nor the AUTH LOGIN line that carried it.
    assert b"s3cret" not in raw and base64.b64encode(b"s3cret") not in raw
    c = json.loads(raw)["connection"]
    assert c["auth_mechanism"] == "LOGIN"
    auth, = [line for line in c["ehlo"] if line.startswith("AUTH ")]
    assert "LOGIN" in auth.split(), c["ehlo"]


# ---- hostile replies ----------------------------------------------------------------------

HOSTILE = [
    ("control bytes", b"554 \x1b]0;owned\x07\x1b[2J\x7f no\r\n", "554 \x1b]0;owned\x07\x1b[2J"),
    ("C1 controls", b"554 \xc2\x9b2J no\r\n", "554 \x9b2J no"),
    ("invalid UTF-8", b"554 caf\xe9 \xc0\xaf \xed\xa0\x80 \xff no\r\n", "554 caf\ufffd"),
    ("64 KiB reply", b"554-" + b"\xe2\x82\xac" * 1000 + b"\r\n554 " + b"y" * (60 * 1024) + b"\r\n", "554-\u20ac"),
    ("quotes and backslashes", b'554 "\\" \\u0000 }]\r\n', '554 "\\" \\u0000 }]'),
]


@pytest.mark.parametrize("reply,starts", [(r, s) for _, r, s in HOSTILE], ids=[n for n, _, _ in HOSTILE])
def test_hostile_replies_give_valid_json(reply, starts, tmp_path):
    report = tmp_path / "report.json"
    with ScriptedServer([("send", reply), ("expect", b"QUIT")]) as srv:
        o = run_tool(*args_for(srv.port, "-REPORT", str(report)))
    assert o.code == 5, o.out
    doc = load(report)  # strict UTF-8 and strict JSON
    f = doc["failure"]
    assert (f["step"], f["class"], f["reply"]["code"]) == ("connect", "permanent", 554)
    assert f["reply"]["text"].startswith(starts), f["reply"]["text"][:80]
    raw = report.read_bytes()
    assert all(b >= 0x20 for b in raw.rstrip(b"\n")), "a raw control byte"
    assert len(raw) < 512 * 1024
