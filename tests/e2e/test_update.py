"""The update check against a real HTTP service started by the test on a loopback port."""
import datetime
import http.server
import os
import socket
import ssl
import subprocess
import threading
import time

import pytest

from conftest import WINDOWS, needs_test_ca, posix_only

TRICKLE = object()
TRICKLE_HEAD = object()
# The Windows program ends a call that blocks past the time-out by closing its handle from
# a timer thread; wine's WinINet lets a receive under way go on until the peer stops.
wine_blocks = pytest.mark.skipif(
    WINDOWS, reason="wine does not cancel a blocking WinINet call when its handle is closed")
NO_UPDATES = "There are no new updates available.\nYou are running the latest version.\n"
FAILED = "Warning: Failed to check for updates"


class Cut:
    """An answer whose length promises 1000 bytes, of which the service sends only `body`
    before it closes the connection."""

    def __init__(self, body):
        self.body = body


class UpdateService:
    """Serves /kestrum/<name> from `answers` ({name: (status, body bytes)}) and records
    every request as (path, user agent, cache-control)."""

    def __init__(self, tls=None):
        self.answers = {}
        self.requests = []
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                service.requests.append((self.path, self.headers.get("User-Agent"),
                                         self.headers.get("Cache-Control")))
                name = self.path.rsplit("/", 1)[-1]
                status, body = service.answers.get(name, (404, b"not found"))
                if body is TRICKLE:
                    self.trickle()
                    return
                if body is TRICKLE_HEAD:
                    self.trickle_head()
                    return
                if isinstance(body, Cut):
                    self.send_response(status)
                    self.send_header("Content-Length", "1000")
                    self.end_headers()
                    self.wfile.write(body.body)
                    self.close_connection = True
                    return
                self.send_response(status)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def trickle(self):
                """A well-formed answer that never ends: one byte now and then."""
                self.send_response(200)
                self.send_header("Content-Length", "1000")
                self.end_headers()
                try:
                    for _ in range(300):
                        self.wfile.write(b"l")
                        self.wfile.flush()
                        time.sleep(0.2)
                except OSError:
                    pass

            def trickle_head(self):
                """A status line and then a header that never ends, a byte now and then."""
                try:
                    self.wfile.write(b"HTTP/1.1 200 OK\r\nX-Slow: ")
                    for _ in range(300):
                        self.wfile.write(b"s")
                        self.wfile.flush()
                        time.sleep(0.2)
                except OSError:
                    pass
                self.close_connection = True

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        scheme = "http"
        if tls is not None:
            self.server.socket = tls.wrap_socket(self.server.socket, server_side=True)
            scheme = "https"
        self.url = f"{scheme}://127.0.0.1:{self.server.server_address[1]}/kestrum"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def names(self):
        return [path.rsplit("/", 1)[-1] for path, _, _ in self.requests]

    def offer(self, last, path=b"path [https://download.example/]",
              text=b"text [Version 9.2 is available]"):
        self.answers = {"last": (200, last), "path": (200, path), "text": (200, text)}

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.fixture
def service():
    s = UpdateService()
    yield s
    s.close()


@pytest.fixture
def home(tmp_path):
    """A private home, state directory and configuration directory for the run."""
    (tmp_path / "home").mkdir()
    (tmp_path / "etc").mkdir()
    return tmp_path


def env_for(home, url, auto=False):
    if auto:
        (home / "etc" / "update-auto").write_text("1\n")
    return {"TARVELSEND_UPDATE_URL": url, "HOME": str(home / "home"),
            "XDG_STATE_HOME": str(home / "state"), "TARVELSEND_SYSCONFDIR": str(home / "etc")}


def stamp_file(home):
    return home / "state" / "tarvelsend" / "last-update-check"


def today_stamp():
    d = datetime.date.today()
    return d.year * 65536 + d.month * 256 + d.day


# A run that sends (and fails to, against a closed port) so that the automatic check
# gets its turn at the end.
def sending_run():
    return ["-TO", "to@example.test", "-FROM", "from@example.test", "-SMTP", "127.0.0.1",
            "-PORT", str(closed_port()), "-TIMEOUT", "5"]


@pytest.mark.parametrize("last, newer", [
    (b"last [9.1]", False),
    (b"last [9.0]\r\n", False),
    (b"last [9.2]", True),
    (b"last [10.0]", True),
])
def test_forced_check_reports_by_version(tool, service, home, last, newer):
    service.offer(last)
    r = tool("-LU", env=env_for(home, service.url))
    assert r.code == 0, r
    assert "Error" not in r.out and FAILED not in r.out, r
    if newer:
        assert service.names() == ["last", "path", "text"]
        assert r.out.endswith("\n\nVersion 9.2 is available\n"), r
        assert "There are no new updates" not in r.out, r
    else:
        assert service.names() == ["last"]
        assert r.out.endswith("\n" + NO_UPDATES), r
    for _, agent, cache in service.requests:
        assert agent == "Tarvel Kestrum Update v9.1 x64"
        assert cache == "no-cache"
    # A forced check neither reads nor writes the daily stamp.
    assert not stamp_file(home).exists()


@pytest.mark.parametrize("answers", [
    {"last": (200, b"version [9.2]")},
    {"last": (200, b"last 9.2")},
    {"last": (200, b"")},
    {"last": (200, b"<html>last [9.2]</html>")},
    # The service named a newer version but not readably where or what it is.
    {"last": (200, b"last [99.9]"), "path": (200, b"path: /x")},
    {"last": (200, b"last [99.9]"), "path": (200, b"path [x]"), "text": (200, b"text [" + b"x" * 300 + b"]")},
    {"last": (200, b"last [99.9]"), "path": (200, b"path [x]"), "text": (200, b"text [\x1b\x07]")},
], ids=["wrong-name", "no-brackets", "empty", "html", "bad-path", "text-too-long", "text-all-control"])
def test_unreadable_answers_fail_the_check(tool, service, home, answers):
    service.answers = answers
    r = tool("-LU", env=env_for(home, service.url))
    assert r.code == 0, r
    assert FAILED in r.out, r
    assert "latest version" not in r.out and "no new updates" not in r.out, r
    assert "Version" not in r.out


@pytest.mark.parametrize("answers", [
    {},  # every resource answers 404
    {"last": (200, b"last [9.2]"), "path": (500, b"path [x]")},
    {"last": (200, b"last [9.2]"), "path": (200, b"path [x]")},  # text: 404
    # A well-formed start is no answer when the service stops before the promised end.
    {"last": (200, Cut(b"last [9.1]"))},
    {"last": (200, b"last [9.2]"), "path": (200, b"path [x]"), "text": (200, Cut(b"text [New]"))},
], ids=["last-missing", "path-fails", "text-missing", "last-cut", "text-cut"])
def test_failing_service_warns(tool, service, home, answers):
    service.answers = answers
    r = tool("-LU", env=env_for(home, service.url))
    assert r.code == 0, r
    assert FAILED in r.out, r
    assert "Version" not in r.out
    # Nothing is known about versions after a failure.
    assert "latest version" not in r.out and "no new updates" not in r.out, r


@pytest.mark.parametrize("answers", [
    {"last": (200, TRICKLE)},
    {"last": (200, b"last [9.2]"), "path": (200, b"path [x]"), "text": (200, TRICKLE)},
    pytest.param({"last": (200, TRICKLE_HEAD)}, marks=wine_blocks),
    pytest.param({"last": (200, b"last [9.2]"), "path": (200, TRICKLE_HEAD)}, marks=wine_blocks),
], ids=["last-trickles", "text-trickles", "head-trickles", "path-head-trickles"])
def test_trickling_service_is_cut_off(tool, service, home, answers):
    service.answers = answers
    started = time.monotonic()
    r = tool("-LU", "-TIMEOUT", "2", env=env_for(home, service.url), timeout=60)
    elapsed = time.monotonic() - started
    assert r.code == 0, r
    assert FAILED in r.out and "latest version" not in r.out, r
    # The whole check shares the time-out; the service alone would take a minute.
    assert elapsed < 15, elapsed


@posix_only("the automatic switch and the daily stamp are registry values on Windows")
def test_unreachable_service_warns_and_keeps_the_exit_code(tool, home):
    url = f"http://127.0.0.1:{closed_port()}/kestrum"
    r = tool("-LU", env=env_for(home, url))
    assert r.code == 0, r
    assert FAILED in r.out and "latest version" not in r.out, r

    args = sending_run()
    quiet_check = tool(*args, "-DLU", env=env_for(home, url, auto=True))
    failed_check = tool(*args, env=env_for(home, url, auto=True))
    assert quiet_check.code != 0, quiet_check
    assert failed_check.code == quiet_check.code, failed_check
    assert FAILED not in quiet_check.out and FAILED in failed_check.out, failed_check


@posix_only("the automatic switch and the daily stamp are registry values on Windows")
def test_automatic_check_runs_once_a_day(tool, service, home):
    service.offer(b"last [9.2]")
    env = env_for(home, service.url, auto=True)
    first = tool(*sending_run(), env=env)
    assert "Version 9.2 is available" in first.out, first
    assert service.names() == ["last", "path", "text"]
    assert stamp_file(home).read_text().strip() == str(today_stamp())

    second = tool(*sending_run(), env=env)
    assert second.code == first.code
    assert "Version" not in second.out, second
    assert len(service.requests) == 3

    # An automatic run never prints the forced check's lines.
    assert "There are no new updates" not in first.out + second.out


@posix_only("the automatic switch and the daily stamp are registry values on Windows")
def test_stale_stamp_is_replaced(tool, service, home):
    service.offer(b"last [9.1]")
    stamp_file(home).parent.mkdir(parents=True)
    stamp_file(home).write_text(str(today_stamp() - 1))
    r = tool(*sending_run(), env=env_for(home, service.url, auto=True))
    assert service.names() == ["last"], r
    assert stamp_file(home).read_text().strip() == str(today_stamp())


@pytest.mark.parametrize("switch, extra", [
    (None, []),            # no switch file
    ("0\n", []),           # switched off
    ("1\n", ["-DLU"]),     # switched on, suppressed for this run
    ("1\n", ["-DONTUPDATE"]),
])
def test_no_automatic_check(tool, service, home, switch, extra):
    service.offer(b"last [9.2]")
    env = env_for(home, service.url)
    if switch is not None:
        (home / "etc" / "update-auto").write_text(switch)
    r = tool(*sending_run(), *extra, env=env)
    assert service.requests == [], r
    assert not stamp_file(home).exists()


@pytest.fixture
def registry():
    """Sets the machine-wide "Auto" value in the wine prefix and clears the per-user
    "LastCheck" stamp; both are gone again after the test, so other runs check nothing."""
    wine = os.environ.get("WINE", "/usr/bin/wine")
    key = r"Software\Tarvel Software\Kestrum\Update"

    def reg(*args):
        subprocess.run([wine, "reg", *args, "/f"], capture_output=True, timeout=60)

    def set_auto(value):
        reg("add", "HKLM\\" + key, "/v", "Auto", "/t", "REG_SZ", "/d", value)
        reg("delete", "HKCU\\" + key, "/v", "LastCheck")

    yield set_auto
    reg("delete", "HKLM\\" + key, "/v", "Auto")
    reg("delete", "HKCU\\" + key, "/v", "LastCheck")


@pytest.mark.skipif(not WINDOWS, reason="the automatic switch is a registry value on Windows only")
@pytest.mark.parametrize("auto, checked", [("1", True), ("0", True), ("", False)])
def test_registry_switch_is_on_unless_empty(tool, service, home, registry, auto, checked):
    service.offer(b"last [9.1]")
    registry(auto)
    r = tool(*sending_run(), env=env_for(home, service.url))
    assert service.names() == (["last"] if checked else []), r


def test_forced_check_ignores_todays_stamp(tool, service, home):
    service.offer(b"last [9.1]")
    stamp_file(home).parent.mkdir(parents=True)
    stamp_file(home).write_text(f"{today_stamp()}\n")
    for option in ("-LU", "-DOUPDATE"):
        r = tool(option, env=env_for(home, service.url, auto=True))
        assert r.code == 0, r
        assert r.out.endswith(NO_UPDATES), r
    assert service.names() == ["last", "last"]
    assert stamp_file(home).read_text() == f"{today_stamp()}\n"


def test_update_only_run_skips_the_wait(tool, service, home):
    service.offer(b"last [9.1]")
    r = tool("-LU", "-WAITAFTER", "30", env=env_for(home, service.url), timeout=20)
    assert r.code == 0, r
    assert "sent" not in r.out, r


def test_service_text_is_printed_without_control_characters(tool, service, home):
    service.offer(b"last [9.2]", text=b"text [New \x1b[2J\x1b(0\x07version\r\n\xc2\x9b31mout]")
    r = tool("-LU", env=env_for(home, service.url))
    assert r.code == 0, r
    assert "\x1b" not in r.out and "\x07" not in r.out and "\r" not in r.out
    assert "New [2J(0version31mout\n" in r.out, r


def test_quiet_check_prints_nothing(tool, service, home):
    service.offer(b"last [10.0]")
    r = tool("-LU", "-Q", env=env_for(home, service.url))
    assert r.code == 0
    assert r.out == "\n"
    assert service.names() == ["last", "path", "text"]

    r = tool("-LU", "-Q", env=env_for(home, f"http://127.0.0.1:{closed_port()}/x"))
    assert r.code == 0
    assert r.out == "\n"


def make_cert(directory, name, san):
    key, cert = directory / f"{name}.key", directory / f"{name}.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", str(key),
                    "-out", str(cert), "-days", "2", "-subj", f"/CN={name}",
                    "-addext", f"subjectAltName={san}"],
                   check=True, capture_output=True)
    return cert, key


@pytest.mark.parametrize("san, trusted, ok", [
    pytest.param("IP:127.0.0.1", True, True,
                 marks=needs_test_ca),
    ("IP:127.0.0.1", False, False),           # self-signed and not in the trust store
    # Trusted, but for another name; on Windows the test CA is not trusted at all, so
    # this would pass without any name check.
    pytest.param("DNS:other.example", True, False, marks=needs_test_ca),
], ids=["trusted", "untrusted", "wrong-name"])
def test_https_service_certificate_is_verified(tool, home, san, trusted, ok):
    cert, key = make_cert(home, "service", san)
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(cert, key)
    service = UpdateService(tls)
    try:
        service.offer(b"last [9.2]")
        env = env_for(home, service.url)
        env["SSL_CERT_DIR"] = str(home / "etc")  # empty: only the file below is trusted
        env["SSL_CERT_FILE"] = str(cert if trusted else make_cert(home, "other", san)[0])
        r = tool("-LU", env=env)
    finally:
        service.close()
    assert r.code == 0, r
    if ok:
        assert "Version 9.2 is available" in r.out and FAILED not in r.out, r
    else:
        assert FAILED in r.out and "Version" not in r.out, r
        assert service.requests == []
