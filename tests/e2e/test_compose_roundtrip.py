"""Messages saved with -SAVEEML read back with Python's email package: the part tree,
types, charsets, names and content ids are as composed, and every body and attachment
decodes to exactly the bytes that went in."""
import email
import email.header
import email.policy
import os
import random
import re
import resource
import subprocess

import pytest

from conftest import BIN, WINDOWS, posix_only, run_tool

GIF = b"GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;"
PNG = bytes(range(256)) * 3


def crlf(text):
    return text.replace("\r\n", "\n").replace("\n", "\r\n")


def save(tmp_path, *args, expect_code=0, sender="Sender <sender@example.org>"):
    out = tmp_path / "msg.eml"
    r = run_tool("-SAVEEML", str(out), "-FROM", sender, "-TO", "rcpt@example.org", *args,
                 cwd=tmp_path)
    assert r.code == expect_code, r
    raw = out.read_bytes()
    return r, raw, email.message_from_bytes(raw, policy=email.policy.default)


def tree(msg):
    """Depth-first list of (depth, content type) under and including the root."""
    out = []

    def walk(part, depth):
        out.append((depth, part.get_content_type()))
        if part.is_multipart():
            for child in part.get_payload():
                walk(child, depth + 1)
    walk(msg, 0)
    return out


def parts_of_type(msg, ctype):
    return [p for p in msg.walk() if p.get_content_type() == ctype]


def write_files(tmp_path, files):
    for name, data in files.items():
        (tmp_path / name).write_bytes(data)


# ---- text bodies -----------------------------------------------------------------

BODY7 = "First line\n.leading dot\nlast line"
BODY8 = "Gr\u00fc\u00dfe aus K\u00f6ln \u20ac\n" + "lange Zeile " * 20 + "\nEnde"

TEXT_SHAPES = [
    # id, extra args, expected tree, body type, body text
    ("plain", ["-BODY", BODY7], [(0, "text/plain")], "text/plain", BODY7),
    ("8bit", ["-BODY", BODY8], [(0, "text/plain")], "text/plain", BODY8),
    ("mime", ["-MIME", "-BODY", BODY8], [(0, "multipart/mixed"), (1, "text/plain")],
     "text/plain", BODY8),
    ("html", ["-HTML", "-BODY", "<p>" + BODY8 + "</p>"],
     [(0, "multipart/mixed"), (1, "text/html")], "text/html", "<p>" + BODY8 + "</p>"),
]


@pytest.mark.parametrize("shape", TEXT_SHAPES, ids=[s[0] for s in TEXT_SHAPES])
def test_text_bodies_round_trip(tmp_path, shape):
    name, args, expected_tree, body_type, body = shape
    _, raw, msg = save(tmp_path, "-SUBJECT", "Shape " + name, *args)
    assert tree(msg) == expected_tree
    part = parts_of_type(msg, body_type)[0]
    assert part.get_content_charset() == "utf-8"
    assert part.get_payload(decode=True) == crlf(body).encode("utf-8")
    assert msg["Subject"] == "Shape " + name
    assert msg["X-Mailer"]
    assert all(b < 0x80 for b in raw), "the saved message is 7-bit"
    if name == "8bit":
        assert msg["Content-Transfer-Encoding"] == "quoted-printable"
        assert msg["MIME-Version"] == "1.0"
    if name == "plain":
        assert "MIME-Version" not in msg
        assert b"\r\n.leading dot\r\n" in raw, "files are never dot-stuffed"


def test_headers_decode_to_what_was_given(tmp_path):
    subject = "Bericht \u00fcber die Gr\u00f6\u00dfe der \u20ac-Preise \U0001F600 " * 3
    _, raw, msg = save(tmp_path, "-SUBJECT", subject, "-FROMNAME", "J\u00f6rg M\u00fcller",
                       "-CC", "Doe, John <john@example.org>", "-BODY", "x",
                       "-REPLYTO", "back@example.org", "-ORG", "Acme", "-ID", "fixed@id",
                       sender="sender@example.org")
    assert msg["Subject"] == subject
    assert msg["From"].addresses[0].display_name == "J\u00f6rg M\u00fcller"
    assert msg["From"].addresses[0].addr_spec == "sender@example.org"
    cc = msg["Cc"].addresses[0]
    assert (cc.display_name, cc.addr_spec) == ("Doe, John", "john@example.org")
    assert msg["Reply-To"] == "back@example.org"
    assert msg["Organization"] == "Acme"
    assert msg["Message-ID"] == "<fixed@id>"
    for line in raw.split(b"\r\n\r\n")[0].split(b"\r\n"):
        assert len(line) <= 78, line


# ---- HTML files with embedded images ------------------------------------------------

HTML = ("<html><body><p>Hello \u00e9</p>\n<IMG SRC=\"pic.gif\" alt=one>\n"
        "<img src='img/other.png'>\n<img src=\"PIC.gif\">\n<Img Src=\"pic.gif\">\n"
        "<img src=\"https://example.org/remote.gif\"></body></html>")


def html_fixture(tmp_path):
    (tmp_path / "img").mkdir()
    write_files(tmp_path, {"pic.gif": GIF, "img/other.png": PNG})
    (tmp_path / "page.html").write_bytes(HTML.encode("utf-8") + b"\x00after the zero byte")


@posix_only("file names are case-insensitive on Windows: PIC.gif finds pic.gif")
def test_html_file_new_style(tmp_path):
    html_fixture(tmp_path)
    # PIC.gif names no file on a case-sensitive system: warning 13.
    r, raw, msg = save(tmp_path, "-HTMLFILE", "page.html", "-BODY", "alternative text",
                       expect_code=13)
    assert tree(msg) == [(0, "multipart/mixed"), (1, "multipart/related"),
                         (2, "multipart/alternative"), (3, "text/plain"), (3, "text/html"),
                         (2, "image/gif"), (2, "image/png")]
    related = msg.get_payload()[0]
    assert "charset" not in related["Content-Type"]
    assert "Content-Transfer-Encoding" not in related
    html = parts_of_type(msg, "text/html")[0].get_payload(decode=True).decode("utf-8")
    assert "after the zero byte" not in html
    assert "https://example.org/remote.gif" in html
    refs = re.findall(r'cid:([0-9a-f]{32}_kvtr)', html)
    # pic.gif, other.png, (PIC.gif is a different name on this system), pic.gif again
    gif, png = parts_of_type(msg, "image/gif")[0], parts_of_type(msg, "image/png")[0]
    assert refs == [gif["Content-ID"][1:-1], png["Content-ID"][1:-1], gif["Content-ID"][1:-1]]
    assert "<IMG SRC=\"cid:" in html and "<Img Src=\"cid:" in html, "tag case is kept"
    assert gif.get_content_disposition() == "inline"
    assert gif.get_filename() == "pic.gif" and png.get_filename() == "other.png"
    assert gif.get_payload(decode=True) == GIF and png.get_payload(decode=True) == PNG
    assert parts_of_type(msg, "text/plain")[0].get_payload(decode=True) == b"alternative text"
    assert "Warning: Can't open image file: PIC.gif" in r.out


@posix_only("file names are case-insensitive on Windows: PIC.gif finds pic.gif")
def test_html_file_old_style(tmp_path):
    html_fixture(tmp_path)
    r, raw, msg = save(tmp_path, "-OLDSTYLE", "-HTMLFILE", "page.html", "-BODY", "alt",
                       expect_code=13)
    assert tree(msg) == [(0, "multipart/mixed"), (1, "multipart/related"),
                         (2, "multipart/alternative"), (3, "text/html"), (3, "text/plain"),
                         (2, "image/gif"), (2, "image/png")]
    related = msg.get_payload()[0]
    assert related["Content-Location"] == "http://localhost"
    assert re.fullmatch(r"[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}",
                        related.get_boundary())
    assert parts_of_type(msg, "image/gif")[0].get_payload(decode=True) == GIF


def test_distinct_pictures_stay_distinct(tmp_path):
    # Told apart by file identity, which the C run-time's stat lacks on Windows.
    (tmp_path / "img").mkdir()
    write_files(tmp_path, {"one.gif": GIF, "img/two.png": PNG})
    (tmp_path / "page.html").write_text('<img src="one.gif"><img src="img/two.png">')
    for raw in save_and_send(tmp_path, ["-HTMLFILE", "page.html", "-BODY", "alt"]):
        msg = assert_valid(raw)
        gif, png = parts_of_type(msg, "image/gif"), parts_of_type(msg, "image/png")
        assert len(gif) == 1 and len(png) == 1, tree(msg)
        assert gif[0].get_payload(decode=True) == GIF and png[0].get_payload(decode=True) == PNG
        assert gif[0]["Content-ID"] != png[0]["Content-ID"]
        html = parts_of_type(msg, "text/html")[0].get_payload(decode=True).decode()
        assert re.findall(r"cid:([^\"]+)", html) == [gif[0]["Content-ID"][1:-1],
                                                     png[0]["Content-ID"][1:-1]]

    # The second picture is an input as much as the first.
    r = run_tool("-SAVEEML", os.path.join("img", "two.png"), "-FROM", SENDER, "-TO", RCPT,
                 "-HTMLFILE", "page.html", "-BODY", "alt", cwd=tmp_path)
    assert r.code == 33, r
    assert "Error: -SAVEEML names an input of the message" in r.out
    assert (tmp_path / "img" / "two.png").read_bytes() == PNG


# ---- attachments -----------------------------------------------------------------

def test_attachments_of_edge_sizes_and_megabytes(tmp_path):
    rng = random.Random(2024)
    files = {f"f{n}.bin": bytes(rng.randrange(256) for _ in range(n))
             for n in (0, 1, 2, 56, 57, 58)}
    files["big.dat"] = rng.randbytes(3 * 1024 * 1024 + 7)
    files["doc.pdf"] = b"%PDF-1.4 fake"
    write_files(tmp_path, files)
    names = list(files)
    r, raw, msg = save(tmp_path, "-BODY", BODY7, "-ATTACH", " | ".join(names))
    assert r.out.count("Warning") == 0
    parts = msg.get_payload()
    assert parts[0].get_content_type() == "text/plain"
    # The empty line that always precedes a file part reads as the text's last line end.
    assert parts[0].get_payload(decode=True) == crlf(BODY7).encode() + b"\r\n"
    attached = parts[1:]
    assert [p.get_filename() for p in attached] == names
    for p in attached:
        assert p.get_content_disposition() == "attachment"
        assert p.get_payload(decode=True) == files[p.get_filename()], p.get_filename()
    types = {p.get_filename(): p.get_content_type() for p in attached}
    assert types["f1.bin"] == "application/octet-stream"
    if os.path.exists("/etc/mime.types") and not WINDOWS:  # Windows asks its registry
        assert types["doc.pdf"] == "application/pdf"
    assert raw.endswith(("\r\n--" + msg.get_boundary() + "--").encode())


def test_wildcard_attachments(tmp_path):
    (tmp_path / "logs").mkdir()
    (tmp_path / "logs" / "nested.log").mkdir()
    write_files(tmp_path, {"logs/b.log": b"bbb", "logs/a.log": b"a", "logs/c.txt": b"c"})
    # An entry that cannot be examined is skipped, not a failure of the whole search.
    os.symlink("gone.log", tmp_path / "logs" / "z.log")
    r, raw, msg = save(tmp_path, "-BODY", "see logs", "-ATTACH", "logs/*.log")
    attached = msg.get_payload()[1:]
    assert [(p.get_filename(), p.get_payload(decode=True)) for p in attached] == \
        [("a.log", b"a"), ("b.log", b"bbb")]

    r, _, _ = save(tmp_path, "-BODY", "x", "-ATTACH", "logs/*.none", expect_code=1)
    assert "Failed to prepare email for sending" in r.out


def test_missing_attachment_is_refused_unless_ignored(tmp_path):
    r = run_tool("-SAVEEML", str(tmp_path / "m.eml"), "-FROM", "a@example.org", "-TO",
                 "b@example.org", "-ATTACH", "nope.bin", cwd=tmp_path)
    assert r.code == 1, r
    assert "File: nope.bin - OS error:" in r.out
    assert not (tmp_path / "m.eml").exists()

    r, raw, msg = save(tmp_path, "-IAE", "-ATTACH", "nope.bin", expect_code=15)
    assert "Warning: Can't open file: nope.bin" in r.out
    assert msg.get_payload()[-1].get_payload(decode=True) == b""


@posix_only("/proc and /dev/stdin are Linux paths")
def test_files_without_a_size_are_read_to_their_end(tmp_path):
    proc_text = open("/proc/version", "rb").read()
    out = tmp_path / "msg.eml"
    r = run_tool("-SAVEEML", str(out), "-FROM", "a@example.org", "-TO", "b@example.org",
                 "-BODY", "x", "-ATTACH", "/proc/version|/dev/stdin", input=b"piped attachment\n" * 5000)
    assert r.code == 0, r
    msg = email.message_from_bytes(out.read_bytes(), policy=email.policy.default)
    attached = msg.get_payload()[1:]
    assert [p.get_payload(decode=True) for p in attached] == \
        [proc_text, b"piped attachment\n" * 5000]


@posix_only("named FIFOs are Linux files")
def test_fifo_without_writer_is_refused_not_waited_for(tmp_path):
    os.mkfifo(tmp_path / "idle")
    args = ("-FROM", "a@example.org", "-TO", "b@example.org", "-SAVEEML", str(tmp_path / "m.eml"),
            "-ATTACH", "idle")
    # A hang would show as the time-out of run_tool.
    r = run_tool(*args, cwd=tmp_path, timeout=60)
    assert r.code == 1, r
    assert "File: idle - OS error: No process is on the other end of the pipe." in r.out
    assert not (tmp_path / "m.eml").exists()
    r = run_tool(*args, "-IAE", cwd=tmp_path, timeout=60)
    assert r.code == 15, r
    assert "Warning: Can't open file: idle" in r.out


def test_more_attachments_than_the_descriptor_limit(tmp_path):
    (tmp_path / "many").mkdir()
    count = 1100
    for i in range(count):
        (tmp_path / "many" / f"f{i:04}.txt").write_bytes(b"%d" % i)
    out = tmp_path / "msg.eml"

    def limit_descriptors():
        resource.setrlimit(resource.RLIMIT_NOFILE, (1024, 1024))

    env = dict(os.environ, NO_COLOR="1", LC_ALL="C.UTF-8")
    proc = subprocess.run([BIN, "-SAVEEML", str(out), "-FROM", "a@example.org", "-TO",
                           "b@example.org", "-BODY", "x", "-ATTACH", "many/*.txt"], cwd=tmp_path, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300,
                          preexec_fn=limit_descriptors)
    assert proc.returncode == 0, proc.stdout.decode()
    msg = email.message_from_bytes(out.read_bytes(), policy=email.policy.default)
    attached = msg.get_payload()[1:]
    assert len(attached) == count
    assert attached[-1].get_payload(decode=True) == b"%d" % (count - 1)


def test_split_is_ignored_when_saving(tmp_path):
    r, raw, msg = save(tmp_path, "-SPLIT", "-TO", "second@example.org", "-BODY", "x")
    assert "Warning: -SPLIT / -TOEACH ignored when saving EML file" in r.out
    assert [a.addr_spec for a in msg["To"].addresses] == ["rcpt@example.org",
                                                          "second@example.org"]


# ---- hostile and unusual inputs, saved and as received -------------------------------
#
# Each case is run twice with the same arguments: saved with -SAVEEML, and sent to a
# recording aiosmtpd. Both texts must parse without a single defect, keep every line
# within 998 octets, and decode back to exactly what was given; the server must have
# seen one transaction and no command besides the run's own.

from smtp_server import HOST, RecordingServer  # noqa: E402

SENDER = "sender@example.org"
RCPT = "rcpt@example.org"


def assert_valid(raw):
    """Parses raw, checking for defects in every header and part and for long lines."""
    for line in raw.split(b"\r\n"):
        assert len(line) <= 998, line[:80]
    assert b"\r" not in raw.replace(b"\r\n", b""), "bare CR"
    assert b"\n" not in raw.replace(b"\r\n", b""), "bare LF"
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    for part in msg.walk():
        assert not part.defects, (part.get_content_type(), part.defects)
        for name, value in part.items():
            assert not getattr(value, "defects", ()), (name, value.defects)
    return msg


def save_and_send(tmp_path, args, sender=SENDER):
    out = tmp_path / "saved.eml"
    r = run_tool("-SAVEEML", str(out), "-FROM", sender, "-TO", RCPT, *args, cwd=tmp_path)
    assert r.code == 0, r
    saved = out.read_bytes()
    out.unlink()
    with RecordingServer() as srv:
        r = run_tool("-SERVER", HOST, "-PORT", str(srv.port), "-FROM", sender, "-TO", RCPT,
                     *args, cwd=tmp_path)
        assert r.code == 0, r
        assert len(srv.messages) == 1, srv.messages
        # aiosmtpd hands the null sender over as "<>" itself.
        assert srv.commands[1:] == [f"MAIL FROM:<{sender}>", f"RCPT TO:<{RCPT}>", "DATA",
                                    "QUIT"], srv.commands
        received = srv.messages[0].content
    return saved, received


def attached(msg):
    return [p for p in msg.walk() if p.get_content_disposition() in ("attachment", "inline")]


def exact_filename(part):
    """The filename parameter as sent (get_filename() strips white space at the ends)."""
    return part["Content-Disposition"].params["filename"]


def check_files(files):
    """Every file comes back under its own name, in both parameters, with its own bytes."""
    def check(msg, _raw):
        got = {exact_filename(p): p.get_payload(decode=True) for p in attached(msg)}
        assert got == files
        for p in attached(msg):
            assert p["Content-Type"].params["name"] == exact_filename(p)
    return check


def setup_files(files):
    # A wildcard, since a line end in a name would split an -ATTACH list.
    def setup(tmp_path):
        (tmp_path / "files").mkdir()
        for name, data in files.items():
            (tmp_path / "files" / name).write_bytes(data)
        return ["-BODY", "see attachments", "-ATTACH", "files/*"]
    return setup


INJECTION = "x\r\n.\r\nMAIL FROM:<evil@example.net>\r\nRCPT TO:<victim@example.net>\r\nDATA\r\n"
ODD_NAMES = {
    'quote "q" back\\slash; semi.txt': b"one",
    "R\u00e9sum\u00e9 \u20ac.pdf": b"two",
    INJECTION: b"three\r\n.\r\n",
    "\u00e9" * 60 + ".txt": b"four",
    "ctl\x01\x1b\x7f.bin": b"five",
    "=?UTF-8?q?looks_encoded?=.txt": b"six",
    "n" * 150 + ".txt": b"seven",
}


def html_picture_setup(tmp_path):
    name = "pic;\u00e9\\x.gif"
    (tmp_path / name).write_bytes(GIF)
    (tmp_path / "page.html").write_text(f'<p>pic</p><img src="{name}">', encoding="utf-8")
    return ["-HTMLFILE", "page.html", "-BODY", "alt"]


def check_picture(msg, _raw):
    [img] = attached(msg)
    assert img.get_filename() == "pic;\u00e9\\x.gif"
    assert img.get_payload(decode=True) == GIF


def subject_is(text):
    def check(msg, _raw):
        assert msg["Subject"] == text
    return check


def body_is(text, ctype="text/plain"):
    def check(msg, _raw):
        [part] = parts_of_type(msg, ctype)
        got = part.get_payload(decode=True)
        expected = crlf(text).encode("utf-8")
        # The end of data gives a single-part body that lacks one its last line end.
        assert got in (expected, expected + b"\r\n")
    return check


def names_are(header, expected):
    def check(msg, _raw):
        assert [(a.display_name, a.addr_spec) for a in msg[header].addresses] == expected
    return check


def long_name_is(header, name, address):
    """RFC 2047 joins adjacent encoded words without the white space between them;
    the header parser keeps that space inside a display name, so the legacy decoder,
    which follows the RFC, reads the name."""
    def check(msg, raw):
        field = re.search(rb"^" + header.encode() + rb": (.*?)\r\n(?![ \t])", raw,
                          re.M | re.S).group(1)
        phrase, addr = field.rsplit(b" <", 1)
        decoded = "".join(t.decode(c or "ascii") if isinstance(t, bytes) else t
                          for t, c in email.header.decode_header(phrase.decode("ascii")))
        assert (decoded, addr[:-1].decode()) == (name, address)
        assert msg[header].addresses[0].addr_spec == address
    return check


def charset_subject(charset, text):
    return (f"subject-{charset}",
            lambda p: ["-CHARSET", charset, "-BODY", "x", "-SUBJECT", text.encode(charset)],
            subject_is(text))


JA = "\u65e5\u672c\u8a9e\u306e\u4ef6\u540d\u3067\u3059\u3002" * 4
LONG_WORDS = "X-Long: " + " ".join(["word%d" % i for i in range(500)])

CASES = [
    ("odd-attachment-names", setup_files(ODD_NAMES), check_files(ODD_NAMES)),
    ("odd-picture-name", html_picture_setup, check_picture),
    ("subject-without-spaces", lambda p: ["-BODY", "x", "-SUBJECT", "s" * 1500],
     subject_is("s" * 1500)),
    ("subject-with-tab", lambda p: ["-BODY", "x", "-SUBJECT", "a\tb"], subject_is("a\tb")),
    ("subject-like-encoded-word", lambda p: ["-BODY", "x", "-SUBJECT", "=?UTF-8?q?hi?= there"],
     subject_is("=?UTF-8?q?hi?= there")),
    ("subject-of-spaces", lambda p: ["-BODY", "x", "-SUBJECT", "a" + " " * 3000 + "b"],
     subject_is("a" + " " * 3000 + "b")),
    charset_subject("shift_jis", JA),
    charset_subject("euc-kr", "\ud55c\uad6d\uc5b4 \uc81c\ubaa9\uc785\ub2c8\ub2e4" * 5),
    charset_subject("gbk", "\u4e2d\u6587\u4e3b\u9898\u6d4b\u8bd5" * 6),
    charset_subject("big5", "\u4e2d\u6587\u6a19\u984c\u6e2c\u8a66" * 6),
    charset_subject("iso-2022-jp", JA + " abc " + JA),
    ("quoted-sender-name", lambda p: ["-BODY", "x", "-FROMNAME", 'J\u00f6rg "JJ" \u00dcnder'],
     names_are("From", [('J\u00f6rg "JJ" \u00dcnder', SENDER)])),
    ("backslash-sender-name", lambda p: ["-BODY", "x", "-FROMNAME", "CORP\\jsmith"],
     names_are("From", [("CORP\\jsmith", SENDER)])),
    ("comma-in-encoded-name", lambda p: ["-BODY", "x", "-TONAME", "M\u00fcller, J\u00f6rg"],
     names_are("To", [("M\u00fcller, J\u00f6rg", RCPT)])),
    ("long-display-name", lambda p: ["-BODY", "x", "-FROMNAME", "\u00c4rger " * 60],
     long_name_is("From", "\u00c4rger " * 60, SENDER)),
    ("long-plain-line", lambda p: ["-BODY", "start\n" + "z" * 3000 + "\nend"],
     body_is("start\n" + "z" * 3000 + "\nend")),
    ("trailing-blanks", lambda p: ["-MIME", "-BODY", "tail  \nt\t\n.\nend "],
     body_is("tail  \nt\t\n.\nend ")),
    ("mime-without-body", lambda p: ["-MIME"], body_is("")),
    ("oldstyle-html", lambda p: html_picture_setup(p) + ["-OLDSTYLE"], check_picture),
    ("emoji-in-html", lambda p: ["-EMOJI", "-HTML", "-BODY", '<p style="color:orange">hi :)</p>'],
     body_is('<p style="color:orange">hi \U0001F642</p>', "text/html")),
    ("long-custom-header", lambda p: ["-BODY", "x", "-HEADER", LONG_WORDS],
     lambda msg, raw: msg["X-Long"] == LONG_WORDS[len("X-Long: "):]),
]


def attached_eml_setup(tmp_path):
    (tmp_path / "inner.eml").write_bytes(b"Subject: inner\r\n\r\n\xff binary \x00\r\n")
    return ["-BODY", "x", "-ATTACH", "inner.eml"]


def check_attached_eml(msg, _raw):
    [part] = attached(msg)
    assert part.get_content_type() == "application/octet-stream"
    assert part.get_payload(decode=True) == b"Subject: inner\r\n\r\n\xff binary \x00\r\n"


CASES.append(("attached-eml", attached_eml_setup, check_attached_eml))


# Inputs that a Windows program cannot be given.
NOT_ON_WINDOWS = {
    "odd-attachment-names": "quotes, ?, \\ and control characters cannot be in a Windows file name",
    "odd-picture-name": "\\ cannot be part of a Windows file name",
    "oldstyle-html": "\\ cannot be part of a Windows file name",
    **{f"subject-{charset}": "a Windows command line is Unicode: other charsets' bytes cannot pass"
       for charset in ("shift_jis", "euc-kr", "gbk", "big5", "iso-2022-jp")},
}


@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_unusual_inputs_arrive_valid_and_read_back(tmp_path, case):
    name, setup, check = case
    if WINDOWS and name in NOT_ON_WINDOWS:
        pytest.skip("not on Windows: " + NOT_ON_WINDOWS[name])
    args = setup(tmp_path)
    for raw in save_and_send(tmp_path, args):
        msg = assert_valid(raw)
        check(msg, raw)


# ---- texts converted into the -CHARSET label -----------------------------------------
#
# UTF-8 texts are converted into the label's charset; what arrives decodes, with the
# charset it is labelled with, to exactly what was given. Texts that are not UTF-8 are
# taken as already in that charset.

JA_SUBJECT = "\u65e5\u672c\u8a9e\u306e\u4ef6\u540d\u3067\u3059\u3002\u30c6\u30b9\u30c8 " * 3
JA_NAME = "\u5c71\u7530 \u592a\u90ce"
JA_BODY = "\u672c\u6587\u3067\u3059\u3002\n\u4e8c\u884c\u76ee ABC \u300c\u5f15\u7528\u300d\n"
DE_TEXT = "Gr\u00fc\u00dfe aus K\u00f6ln, \u00c4rger + Freude"


def header_lines_short(raw):
    """Every header line within 78 octets, every encoded word within 75 characters."""
    head = raw.split(b"\r\n\r\n")[0]
    for line in head.split(b"\r\n"):
        assert len(line) <= 78, line
    for word in re.findall(rb"=\?[^?\s]+\?[qQbB]\?[^?\s]*\?=", head):
        assert len(word) <= 75, word


def converted_texts(charset, subject, name, body, ctype="text/plain", seven_bit=False):
    def check(msg, raw):
        assert msg["Subject"] == subject
        for header in ("From", "To"):
            assert msg[header].addresses[0].display_name == name, header
        [part] = parts_of_type(msg, ctype)
        assert part.get_content_charset() == charset.lower()
        got = part.get_payload(decode=True).decode(charset)
        assert got in (crlf(body), crlf(body) + "\r\n")
        header_lines_short(raw)
        if seven_bit:
            assert all(b < 0x80 for b in raw), "ISO-2022-JP is 7-bit"
    return check


def texts_in(charset, subject, name, body, html=False, seven_bit=False):
    args = ["-CHARSET", charset, "-SUBJECT", subject, "-FROMNAME", name, "-TONAME", name]
    if html:
        body = "<p>" + body + "</p>"
        args += ["-HTML"]
    return (f"converted-{charset}{'-html' if html else ''}", lambda p: args + ["-BODY", body],
            converted_texts(charset, subject, name, body, "text/html" if html else "text/plain",
                            seven_bit))


JA_SJIS = JA_BODY.encode("shift_jis")
LATIN_NAMES = {"R\u00e9sum\u00e9 \u20ac.pdf": b"one", "\u65e5\u672c.txt": b"two"}


def sjis_file_setup(tmp_path):
    # Shift_JIS bytes are not UTF-8, so the file reaches the message as it is.
    try:
        JA_SJIS.decode("utf-8")
        raise AssertionError("the fixture must not be valid UTF-8")
    except UnicodeDecodeError:
        pass
    (tmp_path / "body.txt").write_bytes(JA_SJIS)
    return ["-CHARSET", "Shift_JIS", "-SUBJECT", JA_SUBJECT, "-BODY", "-UF", "body.txt"]


def check_sjis_file(msg, raw):
    assert msg["Subject"] == JA_SUBJECT
    [part] = parts_of_type(msg, "text/plain")
    assert part.get_content_charset() == "shift_jis"
    assert part.get_payload(decode=True) in (crlf(JA_BODY).encode("shift_jis"),
                                              crlf(JA_BODY).encode("shift_jis") + b"\r\n")


CONVERSION_CASES = [
    texts_in("ISO-2022-JP", JA_SUBJECT, JA_NAME, JA_BODY, seven_bit=True),
    texts_in("ISO-2022-JP", JA_SUBJECT, JA_NAME, JA_BODY, html=True, seven_bit=True),
    texts_in("Shift_JIS", JA_SUBJECT, JA_NAME, JA_BODY),
    texts_in("Shift_JIS", JA_SUBJECT, JA_NAME, JA_BODY, html=True),
    texts_in("ISO-8859-1", DE_TEXT, "J\u00f6rg M\u00fcller", DE_TEXT + "\nzweite Zeile\n"),
    texts_in("UTF-7", DE_TEXT + " \u20ac", "a+b \u00c4rger", DE_TEXT + " \u20ac\n"),
    ("shift_jis-file-as-is", sjis_file_setup, check_sjis_file),
    # File names come from the system as UTF-8 and are labelled so, whatever -CHARSET.
    ("file-names-stay-utf8",
     lambda p: setup_files(LATIN_NAMES)(p) + ["-CHARSET", "ISO-8859-1"],
     check_files(LATIN_NAMES)),
]

# Wine has no ISO-2022-JP code page (50220), which Windows has.
NO_WINE_CODE_PAGE = {case[0] for case in CONVERSION_CASES if "ISO-2022-JP" in case[0]}


@pytest.mark.parametrize("case", CONVERSION_CASES, ids=[c[0] for c in CONVERSION_CASES])
def test_texts_are_converted_into_the_charset(tmp_path, case):
    name, setup, check = case
    if WINDOWS and name in NO_WINE_CODE_PAGE:
        pytest.skip("not under wine: it has no ISO-2022-JP code page (50220)")
    for raw in save_and_send(tmp_path, setup(tmp_path)):
        check(assert_valid(raw), raw)


# Bytes that are not UTF-8 (here given through value files, which pass any byte on
# Windows too) are cut between bytes where they are not characters of the charset:
# every header line keeps within 78 octets and every encoded word within 75.
@pytest.mark.parametrize("charset", ["UTF-8", "Shift_JIS", "ISO-2022-JP"])
@pytest.mark.parametrize("text", [b"\x80" * 400, b"\xbf\xe2" * 200], ids=["x80", "bfe2"])
def test_bytes_that_are_not_utf8_keep_header_lines_short(tmp_path, charset, text):
    (tmp_path / "bytes.txt").write_bytes(text)
    args = ["-CHARSET", charset, "-BODY", "x"]
    for option in ("-SUBJECT", "-FROMNAME", "-TONAME"):
        args += [option, "-UF", "bytes.txt"]
    for raw in save_and_send(tmp_path, args):
        for line in raw.split(b"\r\n"):
            assert len(line) <= 998
        header_lines_short(raw)
        head = raw.split(b"\r\n\r\n")[0].decode("ascii")
        for field in ("Subject", "From", "To"):
            value = re.search(r"^" + field + r": (.*?)\r\n(?![ \t])", head, re.M | re.S).group(1)
            if field != "Subject":
                value = value.rsplit("<", 1)[0].strip()
            words = email.header.decode_header(value.replace("\r\n", ""))
            assert all(c.lower() == charset.lower() for _, c in words), words
            assert b"".join(t for t, _ in words) == text, field


def test_text_the_charset_cannot_hold_writes_no_file(tmp_path):
    (tmp_path / "page.html").write_text("<p>caf\u00e9 \u20ac</p>", encoding="utf-8")
    cases = [
        (["-CHARSET", "ISO-8859-1", "-BODY", "x \U0001F600"],
         "Error: the message text cannot be converted to ISO-8859-1: U+1F600 is not in that charset"),
        (["-CHARSET", "ISO-8859-1", "-EMOJI", "-BODY", "hi :)"],
         "Error: the message text cannot be converted to ISO-8859-1: U+1F642"),
        (["-CHARSET", "ISO-8859-1", "-HTMLFILE", "page.html"],
         "Error: the HTML file page.html cannot be converted to ISO-8859-1: U+20AC"),
        (["-CHARSET", "us-ascii", "-TO", "Andr\u00e9 <" + RCPT + ">", "-BODY", "x"],
         "Error: the display name of " + RCPT + " cannot be converted to us-ascii: U+00E9"),
    ]
    for args, text in cases:
        out = tmp_path / "m.eml"
        r = run_tool("-SAVEEML", str(out), "-FROM", SENDER, "-TO", RCPT, *args, cwd=tmp_path)
        assert r.code == 34, r
        assert text in r.out
        assert not out.exists()


def test_null_sender(tmp_path):
    # The envelope may be empty, but a From field needs a mailbox: -HEADER gives it.
    _, received = save_and_send(tmp_path, ["-BODY", "x", "-HEADER", "From: Daemon <postmaster@example.org>"],
                                sender="<>")
    assert received.startswith(b"To: ")
    assert b"\r\nFrom: Daemon <postmaster@example.org>\r\n" in received
    assert b"From: <>" not in received


@pytest.mark.parametrize("args,code,text", [
    (["-FROM", "a@example.org> SIZE=1"], 30, "Error: not a single e-mail address"),
    (["-FROM", "a@example.org> AUTH=<x@example.org>"], 30, "Error: not a single e-mail address"),
    (["-TO", "b@example.org> NOTIFY=SUCCESS"], 30, "Error: not a single e-mail address"),
    (["-BCC", "b@example.org\tNOTIFY=NEVER"], 30, "Error: not a single e-mail address"),
    (["-CHARSET", 'utf-8"; boundary="x'], 31, "Error: -CHARSET value is not a charset name"),
    (["-HEADER", "X-A: " + "a" * 1200], 32, "cannot be folded"),
    (["-CHARSET", "ISO-8859-1", "-SUBJECT", "Gr\u00fc\u00dfe \U0001F600"], 34,
     "Error: the subject cannot be converted to ISO-8859-1: U+1F600 is not in that charset"),
    (["-CHARSET", "ISO-8859-1", "-FROMNAME", "\U0001F600"], 34,
     f"Error: the display name of {SENDER} cannot be converted to ISO-8859-1: U+1F600"),
    (["-CHARSET", "Shift_JIS", "-BODY", " caf\u00e9"], 34,
     "Error: the message text cannot be converted to Shift_JIS: U+00E9 is not in that charset"),
    (["-CHARSET", "X-NO-SUCH-CHARSET", "-SUBJECT", "Gr\u00fc\u00dfe"], 34,
     "converted to X-NO-SUCH-CHARSET: the system has no converter for that charset"),
    (["-CHARSET", "UTF-16"], 31, "Error: -CHARSET names a charset that mail text cannot be written in"),
    (["-CHARSET", "x" * 41], 31, "Error: -CHARSET value is longer than 40 characters"),
    (["-TO", "a" * 243 + "@example.org"], 30, "Error: e-mail address longer than 254 characters"),
    (["-CC", "b@-b\u00fccher.example"], 30,
     "Error: the domain of this address is not a valid international domain name: b@-b\u00fccher.example"),
], ids=["size", "auth", "notify", "tab", "charset", "header", "subject-not-in-charset",
        "name-not-in-charset", "body-not-in-charset", "unknown-charset", "utf-16", "long-charset",
        "long-address", "not-an-idn"])
def test_refused_values_stop_before_connecting(tmp_path, args, code, text):
    with RecordingServer() as srv:
        base = {"-FROM": SENDER, "-TO": RCPT}
        for i in range(0, len(args), 2):
            base[args[i]] = args[i + 1]
        flat = [x for kv in base.items() for x in kv]
        r = run_tool("-SERVER", HOST, "-PORT", str(srv.port), "-BODY", "x", *flat, cwd=tmp_path)
        assert r.code == code, r
        assert text in r.out
        assert srv.commands == []


def test_saving_over_an_input_is_refused(tmp_path):
    inner = tmp_path / "a.eml"
    inner.write_bytes(b"Subject: keep me\r\n\r\nbody\r\n")
    (tmp_path / "page.html").write_text("<p>x</p>")
    for args in (["-ATTACH", "a.eml", "-SAVEEML", "a.eml"],
                 ["-ATTACH", "./a.eml", "-SAVEEML", str(inner)],
                 ["-HTMLFILE", "page.html", "-SAVEEML", "page.html"]):
        r = run_tool("-FROM", SENDER, "-TO", RCPT, *args, cwd=tmp_path)
        assert r.code == 33, r
        assert "Error: -SAVEEML names an input of the message" in r.out
    assert inner.read_bytes() == b"Subject: keep me\r\n\r\nbody\r\n"
    assert (tmp_path / "page.html").read_text() == "<p>x</p>"


@pytest.mark.parametrize("content,expected", [
    (b"Subject: lf\n\nline\n.\nMAIL FROM:<evil@example.net>\nRCPT TO:<v@example.net>\nDATA\nx\n.\n",
     b"Subject: lf\r\n\r\nline\r\n.\r\nMAIL FROM:<evil@example.net>\r\nRCPT TO:<v@example.net>\r\n"
     b"DATA\r\nx\r\n.\r\n"),
    (b"Subject: cr\r\rline\r.\rQUIT\r", b"Subject: cr\r\n\r\nline\r\n.\r\nQUIT\r\n"),
    (b"Subject: crlf\r\n\r\n.dot\r\nend\r\n", b"Subject: crlf\r\n\r\n.dot\r\nend\r\n"),
    (b"Subject: none\r\n\r\nno line end", b"Subject: none\r\n\r\nno line end\r\n"),
], ids=["lf", "cr", "crlf", "unterminated"])
def test_openeml_line_ends_cannot_end_data_early(tmp_path, content, expected):
    eml = tmp_path / "in.eml"
    eml.write_bytes(content)
    with RecordingServer() as srv:
        r = run_tool("-SERVER", HOST, "-PORT", str(srv.port), "-FROM", SENDER, "-TO", RCPT,
                     "-OPENEML", str(eml))
        assert r.code == 0, r
        assert srv.commands[1:] == [f"MAIL FROM:<{SENDER}>", f"RCPT TO:<{RCPT}>", "DATA", "QUIT"]
        [m] = srv.messages
        assert m.content == expected
