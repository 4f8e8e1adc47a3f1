"""The real binary against a private Postfix (with Dovecot SASL) on loopback: every case
is checked in the delivered Maildir with Python's email parser, and the mail log is
checked for protocol complaints after each test (conftest.py)."""
import email
import email.policy
import os
import re
import struct
import zlib

import pytest

from conftest import run_tool
from delivered import leaves, parse_clean, text_of
from mail_stack import DOMAIN, HOST, PASSWORD, SMALL_LIMIT, USER, UTF8_MAILBOX, UTF8_MAILDIR

SENDER = f"sender@{DOMAIN}"
CREDENTIALS = ["-USER", USER, "-PASS", PASSWORD]
SUBJECT = "Grüße aus Köln – Bericht für März"
BODY = "Grüße,\n.a line that starts with a dot\n\nlast line ✓"


def addr(box):
    return f"{box}@{DOMAIN}"


def send(stack, listener, *options, to=()):
    words = ["-SERVER", HOST, "-PORT", str(stack.ports[listener]), "-FROM", SENDER,
             "-TIMEOUT", "30"]
    for t in to:
        words += ["-TO", t]
    return run_tool(*words, *options, env=stack.pki.trusting_env())


def png_bytes():
    """A valid 2x2 RGB picture."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    rows = b"".join(b"\0" + bytes([255, 0, 0, 0, 255, 0]) for _ in range(2))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 2, 2, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


CONNECTIONS = [
    # (id, listener, options, the mail log must hold, the mail log must not hold)
    ("plain", "submission", [], [], ["TLS connection established", "sasl_method"]),
    ("starttls-auth-plain", "submission", ["-STARTTLS", "-AUTH", "PLAIN", *CREDENTIALS],
     ["TLS connection established", "sasl_method=PLAIN"], []),
    ("starttls-auth-login", "submission", ["-STARTTLS", "-AUTH", "LOGIN", *CREDENTIALS],
     ["TLS connection established", "sasl_method=LOGIN"], []),
    ("cram-md5-in-clear", "submission", ["-AUTH", "CRAM-MD5", *CREDENTIALS],
     ["sasl_method=CRAM-MD5"], ["TLS connection established"]),
    ("implicit-tls-auto", "smtps", ["-SSL", *CREDENTIALS],
     ["TLS connection established", "sasl_method=CRAM-MD5"], []),
    ("tls-1.2", "submission", ["-TLS", "1.2", *CREDENTIALS],
     [": TLSv1.2 with cipher", "sasl_method=CRAM-MD5"], []),
    ("tls-1.3", "submission", ["-TLS", "1.3", *CREDENTIALS],
     [": TLSv1.3 with cipher", "sasl_method=CRAM-MD5"], []),
    # No AUTH before TLS there: AUTO upgrades with STARTTLS, then picks a mechanism.
    ("strict-auto", "strict", CREDENTIALS,
     ["TLS connection established", "sasl_method=CRAM-MD5"], []),
]


@pytest.mark.parametrize("listener,options,logged,not_logged",
                         [c[1:] for c in CONNECTIONS], ids=[c[0] for c in CONNECTIONS])
def test_delivers_over_each_connection_kind(stack, new_box, maillog, listener, options,
                                            logged, not_logged):
    box = new_box()
    r = send(stack, listener, "-SUBJECT", SUBJECT, "-BODY", BODY, *options, to=[addr(box)])
    assert r.code == 0, r
    [raw] = stack.wait_for_mail(box)
    msg = parse_clean(raw)
    assert msg["Subject"] == SUBJECT
    assert [a.addr_spec for a in msg["To"].addresses] == [addr(box)]
    [(ctype, _, payload)] = leaves(msg)
    assert ctype == "text/plain" and text_of(payload) == BODY.encode()
    log = maillog.text()
    for text in logged:
        assert text in log, log
    for text in not_logged:
        assert text not in log, log


@pytest.mark.parametrize("options", [
    ["-STARTTLS", "-AUTH", "PLAIN"],
    ["-AUTH", "CRAM-MD5"],
], ids=["starttls-plain", "cram-md5"])
def test_wrong_password_delivers_nothing(stack, new_box, maillog, options):
    box = new_box()
    r = send(stack, "submission", "-BODY", "x", *options, "-USER", USER, "-PASS", "wrong",
             to=[addr(box)])
    assert r.code == 5, r
    assert "   Response: 535 " in r.out
    log = maillog.text()
    assert "authentication failed" in log, log
    assert " mail=" not in log, log
    assert stack.delivered(box) == []


def test_refused_recipient(stack, new_box, maillog):
    box = new_box()
    r = send(stack, "submission", "-BODY", "x", to=[addr(box), f"nobody@{DOMAIN}"])
    assert r.code == 4, r
    assert "   Response: 550 5.1.1 <nobody@test.local>: Recipient address rejected" in r.out
    log = maillog.text()
    assert "User unknown in virtual mailbox table" in log, log
    # Pipelined, the refusal is read before any content goes: the message goes to nobody.
    assert " data=" not in log and " bdat=" not in log, log
    assert stack.delivered(box) == []


def test_split_sends_one_copy_per_mailbox_over_one_connection(stack, new_box, maillog):
    boxes = [new_box() for _ in range(3)]
    r = send(stack, "submission", "-SPLIT", "-SUBJECT", SUBJECT, "-BODY", BODY,
             to=[addr(b) for b in boxes])
    assert r.code == 0, r
    for i in (1, 2, 3):
        assert f"{i} of 3... OK" in r.out
    for box in boxes:
        [raw] = stack.wait_for_mail(box)
        msg = parse_clean(raw)
        assert [a.addr_spec for a in msg["To"].addresses] == [addr(box)]
        assert text_of(leaves(msg)[0][2]) == BODY.encode()
    log = maillog.text()
    assert log.count("]: connect from ") == 1, log
    # Postfix offers CHUNKING: each copy went as BDAT.
    assert "rcpt=3 bdat=3" in log, log


def test_several_recipients_in_one_pipelined_transaction(stack, new_box, maillog):
    boxes = [new_box() for _ in range(3)]
    r = send(stack, "submission", "-SUBJECT", SUBJECT, "-BODY", BODY, "-DEBUG", "-DEBUGX",
             to=[addr(b) for b in boxes])
    assert r.code == 0, r
    # MAIL and every RCPT went in one write: all are traced before the first reply.
    lines = r.out.splitlines()
    # Each line as far as its address: the parameters the server's offers allow follow.
    def traced(command):
        return next(i for i, line in enumerate(lines) if line.startswith(f"tarvelsend: {command}"))

    mail = traced(f"MAIL FROM:<{SENDER}>")
    assert " SIZE=" in lines[mail], lines[mail]
    rcpts = [traced(f"RCPT TO:<{addr(b)}>") for b in boxes]
    first_reply = next(i for i in range(mail, len(lines)) if lines[i].startswith("SMTP server: "))
    assert max(rcpts) < first_reply, r.out
    for box in boxes:
        [raw] = stack.wait_for_mail(box)
        assert text_of(leaves(parse_clean(raw))[0][2]) == BODY.encode()
    log = maillog.text()
    assert "mail=1 rcpt=3 bdat=1" in log, log


def test_split_run_with_a_refused_copy(stack, new_box, maillog):
    first, last = new_box(), new_box()
    to = [addr(first), f"nobody@{DOMAIN}", addr(last)]
    r = send(stack, "submission", "-SPLIT", "-BODY", BODY, to=to)
    assert r.code == 4, r
    assert "1 of 3... OK" in r.out and "3 of 3... OK" in r.out
    assert "   Response: 550 5.1.1 <nobody@test.local>: Recipient address rejected" in r.out
    for box in (first, last):
        [raw] = stack.wait_for_mail(box)
        assert [a.addr_spec for a in parse_clean(raw)["To"].addresses] == [addr(box)]
    log = maillog.text()
    # The refused copy's RSET went with the last copy's opening.
    assert "mail=3 rcpt=2/3 bdat=2 rset=1 quit=1" in log, log


def test_message_file_arrives_byte_exact(stack, new_box, tmp_path):
    box = new_box()
    body = ["first line", ".a line that starts with a dot", "..two dots", ".", "last line"]
    # Bare LF line ends, no line end at the very end, and a block of lines past one chunk.
    text = ("Subject: as it is\nFrom: " + SENDER + "\nTo: " + addr(box)
            + "\nDate: Thu, 1 Jan 2026 00:00:00 +0000\nMessage-ID: <file.1@test.local>\n\n"
            + "\n".join(body) + "\n" + "".join(f"line {i:05d}\n" for i in range(8000)) + ".end")
    f = tmp_path / "file.eml"
    f.write_bytes(text.encode())
    r = send(stack, "strict", *CREDENTIALS, "-OPENEML", str(f), to=[addr(box)])
    assert r.code == 0, r
    [raw] = stack.wait_for_mail(box)
    # The Maildir keeps LF line ends; what Postfix added comes before the file's own bytes.
    assert raw.endswith(text.encode() + b"\n"), raw[:600]


@pytest.fixture
def html_page(tmp_path):
    """An HTML file with a local picture, and two attachments, one of 5 MB."""
    files = {"chart.png": png_bytes(),
             "big.bin": os.urandom(5 * 1024 * 1024),
             "notes.txt": "first line\nzweite Zeile: Grüße\n".encode()}
    for name, data in files.items():
        (tmp_path / name).write_bytes(data)
    page = tmp_path / "page.html"
    page.write_text('<html><body><p>Monthly chart</p><img src="chart.png"></body></html>\n')
    return page, files


IMG_TAG = re.compile(rb"<img[^>]*>")


def check_html_message(msg, page, files):
    parts = leaves(msg)
    by_name = {name: data for _, name, data in parts if name}
    assert by_name.get("big.bin") == files["big.bin"]
    assert by_name.get("notes.txt") == files["notes.txt"]
    [picture] = [p for p in msg.walk() if p.get_content_type() == "image/png"]
    assert picture.get_payload(decode=True) == files["chart.png"]
    [html] = [data for ctype, _, data in parts if ctype == "text/html"]
    # The page arrives as written, its picture now referring to the embedded part.
    [tag] = IMG_TAG.findall(html)
    assert re.fullmatch(rb'<img src="cid:([^"]+)" *>', tag).group(1).decode() == \
        picture["Content-ID"].strip("<>")
    assert text_of(IMG_TAG.sub(b"", html)) == text_of(IMG_TAG.sub(b"", page.read_bytes()))
    [text] = [data for ctype, name, data in parts if ctype == "text/plain" and name is None]
    assert text_of(text) == BODY.encode()


def test_html_file_with_picture_and_attachments(stack, new_box, html_page):
    page, files = html_page
    box = new_box()
    attach = "|".join(str(page.parent / n) for n in ("big.bin", "notes.txt"))
    r = send(stack, "strict", *CREDENTIALS, "-SUBJECT", SUBJECT, "-HTMLFILE", str(page),
             "-BODY", BODY, "-ATTACH", attach, to=[addr(box)])
    assert r.code == 0, r
    [raw] = stack.wait_for_mail(box)
    msg = parse_clean(raw)
    assert msg["Subject"] == SUBJECT
    check_html_message(msg, page, files)


@pytest.mark.parametrize("to_name", [
    "Zoë Ünal",
    # Postfix refolds the To header; a raw comma inside an encoded word would split the name.
    "Müller, Jörg",
])
def test_non_ascii_display_names(stack, new_box, to_name):
    box = new_box()
    r = send(stack, "strict", *CREDENTIALS, "-FROMNAME", "Jörg Müller", "-SUBJECT", SUBJECT,
             "-BODY", BODY, "-TONAME", to_name, "-TO", addr(box))
    assert r.code == 0, r
    [raw] = stack.wait_for_mail(box)
    msg = parse_clean(raw)
    assert msg["Subject"] == SUBJECT
    [sender] = msg["From"].addresses
    assert (sender.display_name, sender.addr_spec) == ("Jörg Müller", SENDER)
    assert [(a.display_name, a.addr_spec) for a in msg["To"].addresses] == [(to_name, addr(box))]


# Postfix's strict cleanup refuses a file name sent as raw 8-bit header text.
def test_non_ascii_attachment_name(stack, new_box, tmp_path):
    data = bytes(range(256)) * 8
    f = tmp_path / "Übersicht März.bin"
    f.write_bytes(data)
    box = new_box()
    r = send(stack, "strict", *CREDENTIALS, "-BODY", BODY, "-ATTACH", str(f), to=[addr(box)])
    assert r.code == 0, r
    [raw] = stack.wait_for_mail(box)
    parts = leaves(parse_clean(raw))
    assert ("application/octet-stream", f.name, data) in parts


# Postfix refuses bare LFs, so an LF-only file must go out with CR LF line ends.
@pytest.mark.parametrize("line_ends", ["crlf", "lf"])
def test_saved_message_sent_later(stack, new_box, html_page, tmp_path, line_ends):
    page, files = html_page
    box = new_box()
    saved = tmp_path / "saved.eml"
    attach = "|".join(str(page.parent / n) for n in ("big.bin", "notes.txt"))
    r = run_tool("-SAVEEML", str(saved), "-FROM", SENDER, "-TO", addr(box), "-SUBJECT", SUBJECT,
                 "-HTMLFILE", str(page), "-BODY", BODY, "-ATTACH", attach)
    assert r.code == 0, r
    if line_ends == "lf":
        saved.write_bytes(saved.read_bytes().replace(b"\r\n", b"\n"))
    r = send(stack, "strict", *CREDENTIALS, "-OPENEML", str(saved), to=[addr(box)])
    assert r.code == 0, r
    [raw] = stack.wait_for_mail(box)
    msg = parse_clean(raw)
    assert msg["Subject"] == SUBJECT
    check_html_message(msg, page, files)


# ---- the server's extensions ----------------------------------------------------------

def test_utf8_local_part_delivered_with_smtputf8(stack, maillog):
    to = f"{UTF8_MAILBOX}@{DOMAIN}"
    r = send(stack, "submission", *CREDENTIALS, "-TONAME", "J\u00f6rg", "-SUBJECT", SUBJECT,
             "-BODY", BODY, to=[to])
    assert r.code == 0, r
    [raw] = stack.wait_for_mail(UTF8_MAILDIR)
    # UTF-8 header text (RFC 6532) is read as text.
    msg = email.message_from_string(raw.decode("utf-8"), policy=email.policy.SMTPUTF8)
    assert [(a.display_name, a.addr_spec) for a in msg["To"].addresses] == [("J\u00f6rg", to)]
    assert msg["Subject"] == SUBJECT
    log = maillog.text()
    assert f"to=<{to}>" in log, log


def test_dsn_request_accepted(stack, new_box, maillog):
    sender, box = new_box(), new_box()
    r = send(stack, "submission", *CREDENTIALS, "-FROM", addr(sender), "-NOTIFY", "SUCCESS",
             "-RET", "HDRS", "-ENVID", "interop-run-1", "-BODY", BODY, to=[addr(box)])
    assert r.code == 0, r
    assert "does not offer DSN" not in r.out
    stack.wait_for_mail(box)
    # The success notice goes back to the sender, quoting the envelope id and the
    # recipient as given.
    [report] = stack.wait_for_mail(sender)
    text = report.decode("utf-8", "replace")
    assert "Original-Envelope-Id: interop-run-1" in text, text
    assert f"Original-Recipient: rfc822;{addr(box)}" in text, text
    assert "Action: delivered" in text, text


def test_over_the_size_limit_refused_before_data(stack, new_box, maillog):
    box = new_box()
    r = send(stack, "small", *CREDENTIALS, "-BODY", "x" * (SMALL_LIMIT + 1000), to=[addr(box)])
    assert r.code == 37, r
    assert f"larger than the server's limit of {SMALL_LIMIT} bytes" in r.out
    log = maillog.text()
    # The dialogue ended politely after EHLO and AUTH, without MAIL.
    assert " mail=" not in log and " quit=1" in log, log
    assert stack.delivered(box) == []
