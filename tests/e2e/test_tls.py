"""TLS end to end: STARTTLS and TLS from the first byte against aiosmtpd, with a test CA
made by the openssl command; certificate check, -ITE, -TLS versions, the -DEBUG report."""
import ssl

import pytest

from conftest import WINDOWS, needs_test_ca, posix_only, run_tool
from smtp_server import ScriptedServer, dialogue
from tls_util import ImplicitTlsServer, Pki, RawTlsServer, StartTlsServer


@pytest.fixture(scope="module")
def pki(tmp_path_factory):
    return Pki(tmp_path_factory.mktemp("pki"))


def send(port, *extra, host="127.0.0.1", env=None, body="Hello over TLS"):
    return run_tool("-SMTP", host, "-PORT", str(port), "-FROM", "a@example.com",
                    "-TO", "b@example.com", "-SUBJECT", "tls", "-BODY", body, "-TIMEOUT", "10",
                    *extra, env=env)


def server_for(mode, ctx):
    return StartTlsServer(ctx) if mode == "starttls" else ImplicitTlsServer(ctx)


MODE_FLAGS = {"starttls": ["-STARTTLS"], "ssl": ["-SSL"]}

def has_reason(line, reason):
    """The TLS library's own words for a failure are OpenSSL's; Schannel's differ."""
    return WINDOWS or reason in line


@needs_test_ca
@pytest.mark.parametrize("mode", ["starttls", "ssl"])
@pytest.mark.parametrize("host", ["127.0.0.1", "localhost"])
def test_trusted_certificate_delivers(pki, mode, host):
    lines = [f"line {i:04d} " + "abcdefghij" * 6 for i in range(600)]  # several records
    with server_for(mode, pki.server_context()) as srv:
        r = send(srv.port, *MODE_FLAGS[mode], host=host, env=pki.trusting_env(), body="\n".join(lines))
    assert r.code == 0, r
    assert len(srv.messages) == 1
    content = srv.messages[0].content
    assert all(line.encode() in content for line in (lines[0], lines[299], lines[-1]))
    if mode == "starttls":
        # EHLO in clear, then again inside TLS, also without authentication.
        assert srv.handler.greetings_in_tls == [("EHLO", False), ("EHLO", True)]
    else:
        assert srv.handler.greetings_in_tls == [("EHLO", True)]
    # Names are indicated to the server; literal addresses are not.
    # (the implicit-TLS server's own start-up probe connects first, without a name)
    assert srv.sni[-1] == ("localhost" if host == "localhost" else None)


@pytest.mark.parametrize("mode", ["starttls", "ssl"])
@pytest.mark.parametrize("cert,status,reason", [
    ("self", "0x80090325", "self-signed"),
    pytest.param("other", "0x80090322", "address mismatch", marks=needs_test_ca),  # reached as 127.0.0.1
])
def test_rejected_certificate_ends_with_tls_error(pki, mode, cert, status, reason):
    with server_for(mode, pki.server_context(cert)) as srv:
        r = send(srv.port, *MODE_FLAGS[mode], env=pki.trusting_env())
    assert r.code == 5, r
    error_lines = [line for line in r.out.splitlines() if line.startswith("TLS error: ")]
    assert len(error_lines) == 1, r
    assert has_reason(error_lines[0], reason) and error_lines[0].endswith(status.upper().replace("0X", "0x")), r
    assert "Couldn't connect to server" in r.out
    assert srv.messages == []


@pytest.mark.parametrize("mode", ["starttls", "ssl"])
@pytest.mark.parametrize("cert", ["self", "other"])
@pytest.mark.parametrize("flag", ["-ITE", "-IGNORETLSERRORS"])
def test_ignore_tls_errors_accepts_any_certificate(pki, mode, cert, flag):
    with server_for(mode, pki.server_context(cert)) as srv:
        r = send(srv.port, *MODE_FLAGS[mode], flag)  # system trust store: test CA unknown
    assert r.code == 0, r
    assert len(srv.messages) == 1


# The server sends its leaf alone: the chain cannot reach a trusted root, which is the
# verdict before anything else about the certificate (the name, too).
@pytest.mark.parametrize("host", ["127.0.0.1", "localhost"])
def test_default_trust_store_does_not_know_the_test_ca(pki, host):
    with StartTlsServer(pki.server_context()) as srv:
        r = send(srv.port, "-STARTTLS", host=host)
    assert r.code == 5, r
    error_lines = [line for line in r.out.splitlines() if line.startswith("TLS error: ")]
    assert len(error_lines) == 1 and error_lines[0].endswith("0x80090325"), r
    assert srv.messages == []


@needs_test_ca
@pytest.mark.parametrize("tls_args,server_max,expected", [
    (["-TLS", "1.2"], None, "TLS v1.2"),
    (["-TLS", "1.3"], None, "TLS v1.3"),
    (["-TLS", "1.2", "-TLS", "1.3"], None, "TLS v1.3"),  # a combination behaves like ANY
    (["-TLS", "ANY"], ssl.TLSVersion.TLSv1_2, "TLS v1.2"),
])
def test_tls_version_shows_in_the_debug_report(pki, tls_args, server_max, expected):
    # -TLS without -SSL implies STARTTLS.
    with StartTlsServer(pki.server_context(max_version=server_max)) as srv:
        r = send(srv.port, *tls_args, "-DEBUG", env=pki.trusting_env())
    assert r.code == 0, r
    lines = r.out.splitlines()
    assert f"    TLS ver: {expected}" in lines, r
    assert any(line.startswith(" TLS Cipher: ") for line in lines)
    assert any(line.startswith("   TLS Hash: SHA") for line in lines)
    assert "    TLS KEA: Ephemeral elliptic curve Diffie-Hellman" in "\n".join(lines)
    assert srv.handler.greetings_in_tls[-1] == ("EHLO", True)


@posix_only("Schannel names a version it cannot agree on with its own status; wine's has no TLS 1.3 "
             "and ignores the protocols the newer credentials disable, so -TLS 1.3 reaches TLS 1.2 there")
@pytest.mark.parametrize("tls_args,reasons", [
    (["-TLS", "1.3"], ["0x80090331", "alert protocol version"]),
    (["-TLS", "SSLv3"], ["0x80090331", "SSL 3.0 is not available"]),
])
def test_unavailable_tls_version_fails_with_tls_error(pki, tls_args, reasons):
    # A synchronous server answers the version mismatch with an alert before closing.
    ctx = pki.server_context(max_version=ssl.TLSVersion.TLSv1_2)
    with RawTlsServer(ctx, [b"220 never seen\r\n"]) as srv:
        r = send(srv.port, "-SSL", *tls_args, env=pki.trusting_env())
    assert r.code == 5, r
    error_lines = [line for line in r.out.splitlines() if line.startswith("TLS error: ")]
    assert len(error_lines) == 1 and all(x in error_lines[0] for x in reasons), r


@needs_test_ca
def test_debug_report_printed_when_greeting_is_refused_after_tls(pki):
    with RawTlsServer(pki.server_context(), [b"554 no service here\r\n"]) as srv:
        r = send(srv.port, "-SSL", "-DEBUG", env=pki.trusting_env())
    assert r.code == 5, r
    assert "    TLS ver: TLS v1.3" in r.out.splitlines(), r
    assert "SMTP server: 554 no service here" in r.out
    assert "unexpected response after login" in r.out


@needs_test_ca
def test_no_report_without_tls_or_without_debug(pki):
    with StartTlsServer(pki.server_context()) as srv:
        plain = send(srv.port, "-DEBUG")
        quiet_report = send(srv.port, "-STARTTLS", env=pki.trusting_env())
    assert plain.code == 0 and quiet_report.code == 0, (plain, quiet_report)
    assert "TLS ver:" not in plain.out and "TLS ver:" not in quiet_report.out


def test_refused_starttls_is_protocol_error_1501():
    script = dialogue((b"EHLO", b"250-test.local\r\n250 STARTTLS\r\n"),
                      (b"STARTTLS", b"454 TLS not available now\r\n"),
                      (b"QUIT", b"221 bye\r\n"))
    with ScriptedServer(script) as srv:
        r = send(srv.port, "-STARTTLS")
    assert r.code == 5, r
    assert " SMTP error: an unexpected response after STARTTLS command" in r.out
    assert "454 TLS not available now" in r.out


def test_server_silent_after_starttls_times_out():
    script = dialogue((b"EHLO", b"250-test.local\r\n250 STARTTLS\r\n"),
                      (b"STARTTLS", b"220 go ahead\r\n")) + [("sleep", 8)]
    with ScriptedServer(script) as srv:
        r = run_tool("-SMTP", "127.0.0.1", "-PORT", str(srv.port), "-FROM", "a@example.com",
                     "-TO", "b@example.com", "-BODY", "x", "-STARTTLS", "-TIMEOUT", "1")
    assert r.code == 5, r
    assert "Couldn't connect to server, Error: " in r.out
    assert "Time-out: the TLS handshake did not finish within 1 s" in r.out, r


def test_plain_server_on_the_ssl_port_is_a_tls_error():
    script = [("send", b"220 plain text only\r\n"), ("sleep", 3)]
    with ScriptedServer(script) as srv:
        r = send(srv.port, "-SSL")
    assert r.code == 5, r
    assert "TLS error: " in r.out and has_reason(r.out, "wrong version number"), r
