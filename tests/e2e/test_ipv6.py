"""IPv6 end to end: servers on ::1 reached by literal (bare or bracketed), over STARTTLS
and TLS from the first byte with a certificate for the address, and from -IP ::1."""
import os
import socket

import pytest

from conftest import CONNECTION_REFUSED, needs_test_ca, run_tool
from smtp_server import RecordingServer, free_port
from tls_util import ImplicitTlsServer, Pki, StartTlsServer


def ipv6_unavailable():
    """Why ::1 cannot be used here, or None when it can."""
    try:
        with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as s:
            s.bind(("::1", 0))
    except OSError as exc:
        return f"no IPv6 loopback: {exc}"
    return None


@pytest.fixture(autouse=True)
def ipv6_loopback():
    reason = ipv6_unavailable()
    if reason:
        if os.environ.get("CI") == "true":
            pytest.fail(reason)
        pytest.skip(reason)


@pytest.fixture(scope="module")
def pki(tmp_path_factory):
    return Pki(tmp_path_factory.mktemp("pki"))


def on_ipv6(server):
    server.host = "::1"
    return server


def send(server_text, port, *extra, env=None):
    return run_tool("-SERVER", server_text, "-PORT", str(port), "-FROM", "a@example.com",
                    "-TO", "b@example.com", "-SUBJECT", "v6", "-BODY", "Hello over IPv6",
                    "-TIMEOUT", "10", *extra, env=env)


@pytest.mark.parametrize("server_text", ["::1", "[::1]"])
@pytest.mark.parametrize("bind", [[], ["-IP", "::1"], ["-IP", "[::1]"]])
def test_plain_message_reaches_a_server_on_the_ipv6_loopback(server_text, bind):
    with on_ipv6(RecordingServer()) as srv:
        r = send(server_text, srv.port, *bind)
    assert r.code == 0, r
    assert len(srv.messages) == 1
    assert b"Hello over IPv6" in srv.messages[0].content
    assert srv.handler.peers[0][0] == "::1"
    if bind:
        assert srv.handler.peers[0][1] != srv.port  # an ephemeral local port


@pytest.mark.parametrize("server_text,bind", [("::1", "127.0.0.1"), ("127.0.0.1", "::1")])
def test_local_address_of_the_other_family_finds_no_server_address(server_text, bind):
    with on_ipv6(RecordingServer()) as srv:
        r = send(server_text, srv.port, "-IP", bind)
    assert r.code == 5, r
    assert "Couldn't connect to server" in r.out
    assert srv.messages == []


@needs_test_ca
@pytest.mark.parametrize("mode,flags,server_class", [
    ("starttls", ["-STARTTLS"], StartTlsServer),
    ("ssl", ["-SSL"], ImplicitTlsServer),
])
@pytest.mark.parametrize("server_text", ["::1", "[::1]"])
def test_tls_with_a_certificate_for_the_ipv6_address(pki, mode, flags, server_class, server_text):
    with on_ipv6(server_class(pki.server_context("server6"))) as srv:
        r = send(server_text, srv.port, *flags, env=pki.trusting_env())
    assert r.code == 0, r
    assert len(srv.messages) == 1
    assert srv.handler.greetings_in_tls[-1][1] is True
    assert srv.sni[-1] is None  # addresses are not indicated as names


@needs_test_ca
@pytest.mark.parametrize("cert", ["other6", "server"])
def test_certificate_for_another_address_is_refused(pki, cert):
    # other6 names 2001:db8::25, server names 127.0.0.1 and localhost: neither is ::1.
    with on_ipv6(StartTlsServer(pki.server_context(cert))) as srv:
        r = send("::1", srv.port, "-STARTTLS", env=pki.trusting_env())
    assert r.code == 5, r
    assert "address mismatch" in r.out and "0x80090322" in r.out, r.out
    assert srv.messages == []


def test_refused_connection_has_the_same_text_over_both_families():
    texts = []
    for host in ("127.0.0.1", "::1"):
        port = free_port(host)  # nobody listens there
        r = send(host, port)
        assert r.code == 5, r
        texts.append([line for line in r.out.splitlines()
                      if line.startswith("Couldn't connect to server")])
    assert texts[0] == texts[1] and len(texts[0]) == 1, texts
    assert texts[0][0].endswith(CONNECTION_REFUSED), texts
