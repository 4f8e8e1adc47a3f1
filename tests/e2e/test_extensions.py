"""The server's extensions against a real aiosmtpd: SIZE (with and without a limit),
8BITMIME, SMTPUTF8 (on or off), and DSN, which aiosmtpd does not offer.

A run without credentials asks for EHLO with -AUTH AUTO, which authenticates only when
the server offers a mechanism (these servers offer none in the clear).
"""
import email
import email.policy
import json

import pytest

from conftest import run_tool
from smtp_server import HOST, RecordingHandler, RecordingServer

SENDER = "sender@example.com"
RCPT = "rcpt@example.com"


class OptionsHandler(RecordingHandler):
    """Also records the parameters of each MAIL and RCPT (aiosmtpd upper-cases them)."""

    def __init__(self, **options):
        super().__init__(**options)
        self.mail_options = []
        self.rcpt_options = []

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        self.mail_options.append(list(mail_options))
        return await super().handle_MAIL(server, session, envelope, address, mail_options)

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        self.rcpt_options.append(list(rcpt_options))
        return await super().handle_RCPT(server, session, envelope, address, rcpt_options)


class ExtensionServer(RecordingServer):
    """aiosmtpd offering SIZE with a limit (None: no SIZE keyword at all), SMTPUTF8 on or
    off, and 8BITMIME always."""

    def __init__(self, size_limit=None, smtputf8=False, **options):
        super().__init__(handler=OptionsHandler(**options))
        self.size_limit = size_limit
        self.smtputf8 = smtputf8

    def factory(self):
        return self.smtp_class(self.handler, data_size_limit=self.size_limit,
                               enable_SMTPUTF8=self.smtputf8, decode_data=False,
                               hostname="test.local")


def send(srv, *args, sender=SENDER, to=(RCPT,), cwd=None):
    words = ["-SERVER", HOST, "-PORT", str(srv.port), "-AUTH", "AUTO", "-FROM", sender,
             "-TIMEOUT", "10"]
    for t in to:
        words += ["-TO", t]
    return run_tool(*words, *args, cwd=cwd)


def parameter(options, name):
    values = [o.split("=", 1)[1] for o in options if o.startswith(name + "=")]
    return values[0] if values else None


@pytest.fixture
def files(tmp_path):
    (tmp_path / "page.html").write_text('<p>Chart</p><img src="chart.png">\n')
    (tmp_path / "chart.png").write_bytes(bytes(range(256)) * 12)
    (tmp_path / "data.bin").write_bytes(b"\x00\xff" * 4000 + b"x")
    # LF line ends, a dot at a line start, 8-bit text and no line end at its end.
    (tmp_path / "saved.eml").write_bytes(
        b"From: sender@example.com\nSubject: saved\n\n.first line\nGr\xc3\xbc\xc3\x9fe\r\nlast")
    return tmp_path


# (id, options, 8-bit) of messages whose declared size must be what the server receives.
MESSAGES = [
    ("plain", ["-BODY", "one\n.two\nthree"], False),
    ("html-picture-attachment", ["-HTMLFILE", "page.html", "-BODY", "alt", "-ATTACH", "data.bin"],
     False),
    ("message-file", ["-OPENEML", "saved.eml"], True),
]


@pytest.mark.parametrize("options,eight_bit", [m[1:] for m in MESSAGES],
                         ids=[m[0] for m in MESSAGES])
def test_size_is_what_arrives(files, options, eight_bit):
    with ExtensionServer(size_limit=10_000_000) as srv:
        r = send(srv, *options, cwd=files)
        assert r.code == 0, r
        msg, = srv.messages
        mail, = srv.handler.mail_options
        # aiosmtpd holds the data without its dot-stuffing and end-of-data line.
        assert parameter(mail, "SIZE") == str(len(msg.content)), mail
        assert ("BODY=8BITMIME" in mail) == eight_bit, mail
        assert "SMTPUTF8" not in mail


def test_no_size_offered_no_size_declared(files):
    with ExtensionServer(size_limit=None) as srv:
        r = send(srv, "-OPENEML", "saved.eml", cwd=files)
        assert r.code == 0, r
        mail, = srv.handler.mail_options
        assert mail == ["BODY=8BITMIME"]


@pytest.mark.parametrize("split", [False, True], ids=["one-transaction", "split"])
def test_over_the_limit_nothing_is_sent(tmp_path, split):
    report = tmp_path / "report.json"
    extra = ["-SPLIT"] if split else []
    with ExtensionServer(size_limit=2000) as srv:
        r = send(srv, "-BODY", "x" * 5000, "-REPORT", str(report), *extra,
                 to=(RCPT, "other@example.com"))
        assert r.code == 37, r
        assert "larger than the server's limit of 2000 bytes" in r.out
        # Politely closed, with nothing of the message sent.
        assert [c.split()[0] for c in srv.commands] == ["EHLO", "QUIT"]
    doc = json.loads(report.read_text())
    assert doc["outcome"] == "failed" and doc["exit_code"] == 37
    assert doc["failure"]["step"] == "mail" and doc["failure"]["class"] == "permanent"
    assert "larger than the server's limit of 2000 bytes" in doc["failure"]["text"]


def header_addresses(content, name):
    # UTF-8 header text (RFC 6532) is read as text: the bytes parser takes it for ASCII.
    msg = email.message_from_string(content.decode("utf-8"), policy=email.policy.SMTPUTF8)
    return [a.addr_spec for a in msg[name].addresses]


# (id, server offers SMTPUTF8, recipient as given, as RCPT names it, MAIL carries SMTPUTF8)
ADDRESSES = [
    ("idn-domain-without-smtputf8", False, "b@b\u00fccher.example", "b@xn--bcher-kva.example", False),
    ("idn-domain-with-smtputf8", True, "b@b\u00fccher.example", "b@xn--bcher-kva.example", False),
    ("utf8-local-part-with-smtputf8", True, "j\u00f6rg@b\u00fccher.example",
     "j\u00f6rg@xn--bcher-kva.example", True),
]


@pytest.mark.parametrize("smtputf8,given,sent,declared", [a[1:] for a in ADDRESSES],
                         ids=[a[0] for a in ADDRESSES])
def test_international_addresses(smtputf8, given, sent, declared):
    with ExtensionServer(smtputf8=smtputf8) as srv:
        r = send(srv, "-TONAME", "J\u00f6rg", "-BODY", "x", to=(given,))
        assert r.code == 0, r
        msg, = srv.messages
        assert msg.rcpt_tos == [sent]
        mail, = srv.handler.mail_options
        assert ("SMTPUTF8" in mail) == declared, mail
        # The header names the domain the same way; the display name stays an encoded word.
        assert header_addresses(msg.content, "To") == [sent]
        assert b"To: =?UTF-8?q?J=C3=B6rg?= <" + sent.encode() + b">" in msg.content


@pytest.mark.parametrize("where", ["-TO", "-BCC", "-FROM", "-REPLYTO"])
def test_utf8_local_part_without_smtputf8_sends_nothing(where):
    address = "j\u00f6rg@example.com"
    with ExtensionServer(smtputf8=False) as srv:
        args = {"-FROM": SENDER, "-TO": RCPT, where: address}
        r = send(srv, "-BODY", "x", *[x for kv in args.items() for x in kv])
        assert r.code == 38, r
        assert ("Error: the server does not offer SMTPUTF8, which this address needs "
                "(its local part is not ASCII): " + address) in r.out
        assert [c.split()[0] for c in srv.commands] == ["EHLO", "QUIT"]
        assert srv.messages == []


def test_saved_message_names_domains_with_a_labels(tmp_path):
    out = tmp_path / "m.eml"
    r = run_tool("-SAVEEML", str(out), "-FROM", "me@m\u00fcnchen.example", "-TO",
                 "j\u00f6rg@b\u00fccher.example", "-CC", "c@b\u00fccher.example", "-BODY", "x")
    assert r.code == 0, r
    raw = out.read_bytes()
    assert header_addresses(raw, "From") == ["me@xn--mnchen-3ya.example"]
    assert header_addresses(raw, "To") == ["j\u00f6rg@xn--bcher-kva.example"]
    assert header_addresses(raw, "Cc") == ["c@xn--bcher-kva.example"]
    assert b"@xn--mnchen-3ya.example>" in raw  # the Message-ID
    assert "m\u00fcnchen".encode() not in raw and "b\u00fccher".encode() not in raw


def test_dsn_settings_left_out_with_a_note():
    note = "Note: the server does not offer DSN, so -NOTIFY, -RET and -ENVID were left out"
    with ExtensionServer(size_limit=None) as srv:
        r = send(srv, "-SPLIT", "-NOTIFY", "SUCCESS", "-RET", "HDRS", "-ENVID", "run-1",
                 "-BODY", "x", to=(RCPT, "other@example.com"))
        # A note, not a warning: the exit code stays 0.
        assert r.code == 0, r
        assert r.out.count(note) == 1, r
        assert len(srv.messages) == 2
        assert srv.handler.mail_options == [[], []]
        assert srv.handler.rcpt_options == [[], []]
