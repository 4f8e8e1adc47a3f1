"""The sendmail interface: the program started under the name sendmail, with the message
on standard input, the relay (aiosmtpd) named in a private default settings file, and the
callers that use it: cron's call, git send-email and s-nail."""
import email
import email.policy
import os
import shutil
import subprocess

import pytest

from auth_util import AuthServer
from conftest import BIN, WINDOWS, posix_only
from smtp_server import HOST, RecordingServer, free_port

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")
CONFIGURED_FROM = "relay-user@example.org"


class Run:
    def __init__(self, proc):
        self.code = proc.returncode
        self.out = proc.stdout
        self.err = proc.stderr.replace(b"\r\n", b"\n") if WINDOWS else proc.stderr

    def __repr__(self):
        return f"exit {self.code}\nstdout: {self.out!r}\nstderr: {self.err!r}"


class Sendmail:
    """The program as sendmail: a symlink named sendmail (POSIX) or a copy named
    sendmail.exe (Windows), its default settings in a private file."""

    def __init__(self, tmp_path, settings):
        folder = tmp_path / "bin"
        folder.mkdir()
        self.env = {}
        if WINDOWS:
            exe = os.environ.get("TARVELSEND_EXE") or os.path.join(ROOT, "build", "windows", "tarvelsend.exe")
            shutil.copy(exe, folder / "sendmail.exe")
            self.command = [BIN]
            self.env["TARVELSEND_EXE"] = str(folder / "sendmail.exe")
            # The user's file is under %APPDATA% there: the system's is moved instead.
            path = tmp_path / "system.conf"
            path.write_text(settings)
            self.env["TARVELSEND_SYSTEM_CONFIG"] = str(path)
        else:
            self.path = str(folder / "sendmail")
            os.symlink(os.path.abspath(BIN), self.path)
            self.command = [self.path]
            user = tmp_path / "xdg" / "tarvelsend"
            user.mkdir(parents=True)
            (user / "config").write_text(settings)
            os.chmod(user / "config", 0o600)
            self.env["XDG_CONFIG_HOME"] = str(tmp_path / "xdg")

    def environment(self, extra=None):
        env = dict(os.environ, LC_ALL="C.UTF-8", NO_COLOR="1", **self.env)
        env.update(extra or {})
        return env

    def __call__(self, *args, input=b"", env=None, timeout=60):
        proc = subprocess.run([*self.command, *args], input=input, env=self.environment(env),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        return Run(proc)


def relay_settings(port, extra=""):
    return f"-SERVER {HOST}\n-PORT {port}\n-FROM {CONFIGURED_FROM}\n{extra}"


@pytest.fixture
def relay():
    with RecordingServer() as srv:
        yield srv


@pytest.fixture
def sendmail(tmp_path, relay):
    return Sendmail(tmp_path, relay_settings(relay.port))


def parsed(message):
    return email.message_from_bytes(message.content, policy=email.policy.default)


def body_of(message):
    return message.content.split(b"\r\n\r\n", 1)[1]


def assert_once(msg, *names):
    for name in names:
        assert len(msg.get_all(name) or []) == 1, (name, msg.get_all(name))


CRON_MESSAGE = (
    "From: root (Cron Daemon)\n"
    "To: admin@example.org\n"
    "Subject: Cron <root@build-host> /usr/local/bin/nightly --report\n"
    "MIME-Version: 1.0\n"
    "Content-Type: text/plain; charset=UTF-8\n"
    "Content-Transfer-Encoding: 8bit\n"
    "X-Cron-Env: <SHELL=/bin/sh>\n"
    "X-Cron-Env: <HOME=/root>\n"
    "X-Cron-Env: <LOGNAME=root>\n"
    "\n"
    "nightly: 3 files copied\n"
    ".\n"
    "..and a line with two dots\n"
    "Grüße aus der Nacht\n"
).encode()


def test_cron_call_arrives_and_says_nothing(sendmail, relay):
    r = sendmail("-FCronDaemon", "-i", "-B8BITMIME", "-oem", "-oi", "-t", input=CRON_MESSAGE)
    assert (r.code, r.out, r.err) == (0, b"", b""), r
    [message] = relay.messages
    assert message.mail_from == CONFIGURED_FROM
    assert message.rcpt_tos == ["admin@example.org"]
    msg = parsed(message)
    assert_once(msg, "From", "To", "Subject", "Date", "Message-ID", "Content-Type")
    assert message.content.startswith(b"From: root (Cron Daemon)\r\n")  # its own, kept
    assert msg["Subject"] == "Cron <root@build-host> /usr/local/bin/nightly --report"
    assert msg["Message-ID"].endswith("@example.org>")
    assert msg["Date"].datetime is not None
    assert msg.get_all("X-Cron-Env") == ["<SHELL=/bin/sh>", "<HOME=/root>", "<LOGNAME=root>"]
    # -i: the lone dot is text; the body arrives byte for byte, its lines ending in CR LF.
    assert body_of(message) == CRON_MESSAGE.split(b"\n\n", 1)[1].replace(b"\n", b"\r\n")


# (arguments, standard input, envelope recipients, header checks, body)
HEADER_CASES = {
    "bcc-never-travels": (
        ["-t"],
        b"To: Ann <ann@example.org>\nCc: \"Doe, Bob\" <bob@example.org>\nBcc: eve@example.org,\n"
        b"  (folded) mallory@example.org\nResent-Bcc: trent@example.org\nSubject: hi\n\nbody\n",
        ["ann@example.org", "bob@example.org", "eve@example.org", "mallory@example.org"],
        {"Bcc": None, "Resent-Bcc": None, "To": "Ann <ann@example.org>"},
        b"body\r\n"),
    "arguments-and-header": (
        ["-t", "--", "extra@example.org"],
        b"To: undisclosed-recipients:;\nCc: Team: one@example.org, two@example.org;\n\nx\n",
        ["extra@example.org", "one@example.org", "two@example.org"],
        {}, b"x\r\n"),
    "from-added-with-f-and-F": (
        ["-f", "me@example.org", "-F", "Nightly Job", "to@example.org"],
        b"Subject: s\n\nx\n",
        ["to@example.org"],
        {"From": "Nightly Job <me@example.org>"}, b"x\r\n"),
    "from-of-the-settings": (
        ["to@example.org"], b"Subject: s\n\nx\n", ["to@example.org"],
        {"From": CONFIGURED_FROM}, b"x\r\n"),
    "own-lines-kept": (
        ["-i", "to@example.org"],
        b"From: Me <me@example.org>\nDate: Tue, 2 Jan 2024 10:00:00 +0100\n"
        b"Message-ID: <kept@example.org>\n\nx\n",
        ["to@example.org"],
        {"From": "Me <me@example.org>", "Message-ID": "<kept@example.org>",
         "Date": "Tue, 02 Jan 2024 10:00:00 +0100"}, b"x\r\n"),
    "no-header-block": (
        ["to@example.org"], b"just a line of text\nand another\n", ["to@example.org"],
        {"From": CONFIGURED_FROM}, b"just a line of text\r\nand another\r\n"),
    "lone-dot-ends-input": (
        ["to@example.org"], b"Subject: s\n\nkept\n.\nnot read\n", ["to@example.org"],
        {}, b"kept\r\n"),
    "bare-cr-line-ends": (
        ["-t"], b"To: a@example.org\rBcc: b@example.org\rSubject: s\r\rline\r", ["a@example.org", "b@example.org"],
        {"Bcc": None, "Subject": "s"}, b"line\r\n"),
    "no-line-end-at-the-end": (
        ["-i", "to@example.org"], b"Subject: s\n\nlast", ["to@example.org"], {}, b"last\r\n"),
}


@pytest.mark.parametrize("args,stdin,recipients,headers,body", HEADER_CASES.values(), ids=HEADER_CASES.keys())
def test_the_message_as_sent(sendmail, relay, args, stdin, recipients, headers, body):
    r = sendmail(*args, input=stdin)
    assert (r.code, r.out, r.err) == (0, b"", b""), r
    [message] = relay.messages
    assert message.rcpt_tos == recipients
    msg = parsed(message)
    assert_once(msg, "From", "Date", "Message-ID")
    for name, value in headers.items():
        assert msg[name] == value, (name, msg[name])
    assert body_of(message) == body


def test_envelope_sender(sendmail, relay):
    assert sendmail("-f", "bounces@example.org", "to@example.org", input=b"x\n").code == 0
    assert sendmail("-f<>", "to@example.org", input=b"x\n").code == 0
    assert [m.mail_from for m in relay.messages] == ["bounces@example.org", "<>"]
    # The null sender is no From: the configured one stands there.
    assert parsed(relay.messages[1])["From"] == CONFIGURED_FROM


def test_verbose_tells_on_standard_error(sendmail, relay):
    r = sendmail("-v", "to@example.org", input=b"x\n")
    assert r.code == 0 and r.out == b"", r
    assert b"e-mail(s) sent without errors" in r.err


def refused_login(tmp_path):
    srv = AuthServer({"alice": "s3cret"})
    srv.start()
    return srv, relay_settings(srv.port, "-AUTH LOGIN\n-USER alice\n-PASS wrong\n")


# (what the relay does, arguments, standard input, exit code)
FAILURES = {
    "server-down": ("down", ["to@example.org"], b"x\n", 75),
    "recipient-refused": ({"refuse_rcpt": "550 5.1.1 no such user"}, ["to@example.org"], b"x\n", 69),
    "recipient-deferred": ({"refuse_rcpt": "450 4.2.0 try later"}, ["to@example.org"], b"x\n", 75),
    "sender-refused": ({"refuse_mail": "553 5.7.1 not yours"}, ["to@example.org"], b"x\n", 69),
    "message-refused": ({"refuse_data": "554 5.6.0 no thanks"}, ["to@example.org"], b"x\n", 69),
    "login-refused": ("auth", ["to@example.org"], b"x\n", 77),
    "no-recipients": ({}, [], b"x\n", 64),
    "no-recipients-in-the-header": ({}, ["-t"], b"Subject: s\n\nx\n", 64),
    "unreadable-recipient": ({}, ["-t"], b"To: Joe Smith\n\nx\n", 65),
    "header-block-over-1-MiB": ({}, ["to@example.org"],
                                b"".join(b"X-Filler: %06d %s\n" % (i, b"y" * 100) for i in range(11000)) + b"\nx\n", 65),
    "queue-listing": ({}, ["-bp"], b"", 64),
    "queue-run": ({}, ["-q30m"], b"", 64),
    "bad-dsn-value": ({}, ["-N", "sometimes", "to@example.org"], b"x\n", 64),
}


@pytest.mark.parametrize("relay_kind,args,stdin,code", FAILURES.values(), ids=FAILURES.keys())
def test_failures_exit_with_sysexits_codes(tmp_path, relay_kind, args, stdin, code):
    srv = None
    if relay_kind == "down":
        settings = relay_settings(free_port())
    elif relay_kind == "auth":
        srv, settings = refused_login(tmp_path)
    else:
        srv = RecordingServer(**relay_kind).start()
        settings = relay_settings(srv.port)
    try:
        r = Sendmail(tmp_path, settings)(*args, input=stdin)
    finally:
        if srv:
            srv.stop()
    assert r.code == code, r
    assert r.out == b"", r
    # One or two lines saying why, never the password.
    lines = r.err.decode().splitlines()
    assert 1 <= len(lines) <= 2 and lines[0].startswith("tarvelsend: "), r
    assert "wrong" not in r.err.decode()
    if srv:
        assert srv.messages == []


def test_the_server_reply_is_told_without_control_codes(tmp_path):
    with RecordingServer(refuse_rcpt="550 5.1.1 no \x1b[31mred\x1b[0m user") as srv:
        r = Sendmail(tmp_path, relay_settings(srv.port))("to@example.org", input=b"x\n")
    assert r.code == 69, r
    assert b"\x1b" not in r.err
    assert b"tarvelsend: the server replied: 550 5.1.1 no \\x1B[31mred\\x1B[0m user" in r.err, r


@posix_only("the spool file's folder and mode are POSIX ones")
def test_the_spool_file_is_private_and_removed(sendmail, relay, tmp_path):
    spool = tmp_path / "spool"
    spool.mkdir()
    # A lone dot ends the message, but the caller keeps the pipe open a while: the run
    # must not wait for the end of the input.
    proc = subprocess.Popen([*sendmail.command, "to@example.org"], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=sendmail.environment({"TMPDIR": str(spool)}))
    proc.stdin.write(b"Subject: s\n\nx\n.\n")
    proc.stdin.flush()
    assert proc.wait(timeout=30) == 0, proc.stderr.read()
    proc.stdin.close()
    assert len(relay.messages) == 1
    assert list(spool.iterdir()) == []


# ---- real callers ---------------------------------------------------------------------

def have(program):
    return shutil.which(program) is not None


@posix_only("git send-email runs the program through a POSIX link")
@pytest.mark.skipif(not have("git") or subprocess.run(["git", "send-email", "-h"], capture_output=True).returncode == 127,
                    reason="git send-email is not installed (scripts/deps)")
def test_git_send_email(sendmail, relay, tmp_path):
    repo = tmp_path / "repo"
    repo.mkdir()
    env = sendmail.environment({
        "HOME": str(tmp_path), "GIT_CONFIG_NOSYSTEM": "1", "GIT_AUTHOR_NAME": "Dev Eloper",
        "GIT_AUTHOR_EMAIL": "dev@example.org", "GIT_COMMITTER_NAME": "Dev Eloper",
        "GIT_COMMITTER_EMAIL": "dev@example.org"})

    def git(*args):
        return subprocess.run(["git", *args], cwd=repo, env=env, capture_output=True, timeout=60,
                              stdin=subprocess.DEVNULL)

    assert git("init", "-q").returncode == 0
    (repo / "notes.txt").write_text("first line\n.\nlast line\n")
    assert git("add", "notes.txt").returncode == 0
    assert git("commit", "-q", "-m", "Add the notes").returncode == 0
    r = git("send-email", f"--smtp-server={sendmail.path}", "--to=maintainer@example.org",
            "--cc=list@example.org", "--bcc=archive@example.org", "--from=Dev Eloper <dev@example.org>",
            "--confirm=never", "--suppress-cc=all", "-1")
    assert r.returncode == 0, r
    [message] = relay.messages
    assert sorted(message.rcpt_tos) == ["archive@example.org", "list@example.org", "maintainer@example.org"]
    msg = parsed(message)
    assert_once(msg, "From", "To", "Cc", "Subject", "Date", "Message-ID")
    assert msg["Bcc"] is None
    assert msg["Subject"] == "[PATCH] Add the notes"
    assert msg["From"] == "Dev Eloper <dev@example.org>"
    # The patch's lone dot is text: git send-email passes -i.
    assert b"\r\n+.\r\n+last line\r\n" in body_of(message)


@posix_only("s-nail runs the program through a POSIX link")
@pytest.mark.skipif(not have("s-nail"), reason="s-nail is not installed (scripts/deps)")
def test_s_nail(sendmail, relay, tmp_path):
    env = sendmail.environment({"HOME": str(tmp_path), "MAILRC": "/dev/null"})
    body = "Hello from mail(1).\n.\nStill here.\n"
    r = subprocess.run(["s-nail", "-n", "-#", "-S", "v15-compat", "-S", "sendwait", "-S", f"mta={sendmail.path}",
                        "-r", "me@example.org", "-s", "A note", "friend@example.org"],
                       input=body.encode(), env=env, capture_output=True, timeout=60)
    assert r.returncode == 0, r
    [message] = relay.messages
    assert message.rcpt_tos == ["friend@example.org"]
    assert message.mail_from == "me@example.org"
    msg = parsed(message)
    assert_once(msg, "From", "To", "Subject", "Date", "Message-ID")
    assert msg["Subject"] == "A note"
    assert body_of(message) == body.replace("\n", "\r\n").encode()
