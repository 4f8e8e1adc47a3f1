"""SMTP authentication end to end: the real binary against aiosmtpd servers whose
mechanisms check the credentials themselves (see auth_util.py)."""
import base64
import pytest

from auth_util import AuthServer
from conftest import needs_test_ca, run_tool
from smtp_server import ScriptedServer, dialogue
from tls_util import Pki

USERS = {"alice": "s3cret pass", ("CORP", "bob"): "Winter2024!", "carol": "x"}
MASK = "********"


def send(port, *extra, env=None):
    return run_tool("-from", "sender@test.local", "-to", "rcpt@test.local", "-subject", "Hi",
                    "-body", "Hello", "-server", "127.0.0.1", "-port", str(port), *extra, env=env)


def secrets_of(user, password):
    """Every form in which a credential could leak into the console."""
    forms = {password, base64.b64encode(password.encode()).decode(),
             base64.b64encode(user.encode()).decode(),
             base64.b64encode(b"\0" + user.encode() + b"\0" + password.encode()).decode()}
    return [f for f in forms if len(f) >= 3]


def auth_trace_lines(out):
    return [line for line in out.splitlines() if line.startswith("tarvelsend: ")]


MECHANISMS = [
    # (-AUTH word, user, password, handler options, recorded mechanism, identity)
    ("LOGIN", "alice", "s3cret pass", {}, "LOGIN", "alice"),
    ("PLAIN", "alice", "s3cret pass", {}, "PLAIN", "alice"),
    ("PLAINOLD", "alice", "s3cret pass", {"plain_old": True}, "PLAINOLD", "alice"),
    ("CRAM-MD5", "alice", "s3cret pass", {}, "CRAM-MD5", "alice"),
    ("NTLM", "CORP\\bob", "Winter2024!", {}, "NTLM", ("CORP", "bob")),
    ("NTLM", "CORP\\bob", "Winter2024!", {"ntlm_timestamp": False}, "NTLM", ("CORP", "bob")),
    ("NTLM", "carol", "x", {}, "NTLM", ("", "carol")),
]


@pytest.mark.parametrize("word,user,password,options,mechanism,identity", MECHANISMS)
def test_each_mechanism_authenticates_and_masks_credentials(word, user, password, options,
                                                             mechanism, identity):
    with AuthServer(USERS, **options) as server:
        r = send(server.port, "-auth", word, "-user", user, "-pass", password, "-debugx")
    assert r.code == 0, r
    assert server.attempts == [(mechanism, identity)]
    assert len(server.messages) == 1
    trace = auth_trace_lines(r.out)
    command = "AUTH " + ("PLAIN" if word == "PLAINOLD" else word)
    assert any(line.startswith("tarvelsend: " + command) for line in trace), r.out
    assert any(MASK in line for line in trace), r.out
    for secret in secrets_of(user.split("\\")[-1], password):
        assert secret not in r.out, secret


@pytest.mark.parametrize("word,error_text", [
    ("LOGIN", "SMTP error: an unexpected response after password"),
    ("PLAIN", "SMTP error: an unexpected response after password"),
    ("CRAM-MD5", "SMTP error: an unexpected response after AUTH command"),
    ("NTLM", "SMTP error: NTLM authentication failed"),
])
def test_wrong_password_fails_the_connection(word, error_text):
    user = "CORP\\bob" if word == "NTLM" else "alice"
    with AuthServer(USERS) as server:
        r = send(server.port, "-auth", word, "-user", user, "-pass", "wrong")
    assert r.code == 5, r
    assert error_text in r.out
    if "unexpected" in error_text:
        assert "   Response: 535 " in r.out
    assert "Couldn't connect to server" in r.out
    assert server.messages == []


@pytest.mark.parametrize("ehlo_lines,expected", [
    (["AUTH LOGIN PLAIN CRAM-MD5"], "CRAM-MD5"),
    (["AUTH LOGIN PLAIN"], "PLAIN"),
    (["AUTH=LOGIN"], "LOGIN"),
    (["AUTH LOGIN CRAM-MD5 NTLM"], "NTLM"),
])
def test_auto_picks_the_strongest_offered_mechanism(ehlo_lines, expected):
    user = "CORP\\bob" if expected == "NTLM" else "alice"
    password = USERS[("CORP", "bob")] if expected == "NTLM" else USERS["alice"]
    with AuthServer(USERS, ehlo_lines=ehlo_lines) as server:
        r = send(server.port, "-user", user, "-pass", password)
    assert r.code == 0, r
    assert [a[0] for a in server.attempts] == [expected]
    assert len(server.messages) == 1


def test_auto_without_any_mechanism_sends_no_auth():
    with AuthServer(USERS, ehlo_lines=[]) as server:
        r = send(server.port, "-user", "alice", "-pass", USERS["alice"])
    assert r.code == 0, r
    assert server.attempts == []
    assert not any(c.startswith("AUTH") for c in server.commands)
    assert server.commands[0].startswith("EHLO")
    assert len(server.messages) == 1


def test_oldstyle_keeps_user_and_password_from_choosing_auto():
    with AuthServer(USERS) as server:
        r = send(server.port, "-user", "alice", "-pass", USERS["alice"], "-oldstyle")
    assert r.code == 0, r
    assert server.attempts == []
    assert server.commands[0].startswith("HELO")


def test_oldstyle_turns_plain_into_the_clear_text_exchange():
    with AuthServer(USERS, plain_old=True) as server:
        r = send(server.port, "-auth", "PLAIN", "-user", "alice", "-pass", USERS["alice"],
                 "-oldstyle")
    assert r.code == 0, r
    assert server.attempts == [("PLAINOLD", "alice")]


def scripted(*pairs):
    return ScriptedServer(dialogue((b"EHLO", b"250-test.local\r\n250 AUTH LOGIN PLAIN NTLM\r\n"),
                                   *pairs, (b"QUIT", b"221 bye\r\n")))


@pytest.mark.parametrize("word,pairs,error_text", [
    ("LOGIN", [(b"AUTH LOGIN", b"504 not here\r\n")],
     "an unexpected response after AUTH command"),
    ("LOGIN", [(b"AUTH LOGIN", b"334 UGFzc3dvcmQ6\r\n")],  # "Password:" first
     "an unexpected request before username"),
    ("LOGIN", [(b"AUTH LOGIN", b"334 dXNlcm5hbWU6\r\n"), (b"", b"535 no such user\r\n")],
     "an unexpected response after username"),
    ("LOGIN", [(b"AUTH LOGIN", b"334 VVNFUk5BTUU6\r\n"), (b"", b"334 VXNlcm5hbWU6\r\n")],
     "an unexpected request before password"),
    ("PLAINOLD", [(b"AUTH PLAIN", b"334 VXNlcm5hbWU6\r\n")],  # an encoded prompt
     "an unexpected request before username"),
    ("PLAINOLD", [(b"AUTH PLAIN", b"334 username:\r\n"), (b"", b"334 Secret:\r\n")],
     "an unexpected request before password"),
    ("NTLM", [(b"AUTH NTLM T", b"504 unknown mechanism\r\n")],
     "NTLM authentication failed"),
])
def test_unexpected_replies_give_their_errors(word, pairs, error_text):
    with scripted(*pairs) as server:
        r = send(server.port, "-auth", word, "-user", "alice", "-pass", "pw", "-timeout", "10")
    assert r.code == 5, r
    assert "SMTP error: " + error_text in r.out
    # Only the "unexpected ..." texts are followed by the server's words.
    assert ("   Response: " in r.out) == error_text.startswith("an unexpected")


def test_ntlm_garbage_challenge_is_a_security_failure():
    with scripted((b"AUTH NTLM T", b"334 bm90IGFuIE5UTE0gbWVzc2FnZQ==\r\n")) as server:
        r = send(server.port, "-auth", "NTLM", "-user", "alice", "-pass", "pw", "-timeout", "10")
    assert r.code == 5, r
    assert "The token supplied to the function is invalid" in r.out


def test_ntlm_with_empty_user_has_no_credentials():
    with scripted() as server:
        r = send(server.port, "-auth", "NTLM", "-pass", "pw", "-timeout", "10")
    assert r.code == 5, r
    assert "No credentials are available in the security package" in r.out
    assert b"AUTH" not in server.received


@needs_test_ca
def test_auto_upgrades_through_starttls_then_uses_plain(tmp_path):
    pki = Pki(tmp_path)
    # Outside TLS only STARTTLS is offered; inside, PLAIN and LOGIN.
    with AuthServer(USERS, tls_context=pki.server_context(),
                    exclude=["CRAM-MD5", "NTLM"]) as server:
        r = send(server.port, "-user", "alice", "-pass", USERS["alice"], "-debug",
                 env=pki.trusting_env())
    assert r.code == 0, r
    assert "STARTTLS" in r.out
    assert [c.split()[0] for c in server.commands[:3]] == ["EHLO", "EHLO", "AUTH"]
    assert server.attempts == [("PLAIN", "alice")]
    assert len(server.messages) == 1


@needs_test_ca
def test_auto_keeps_mechanisms_seen_before_starttls(tmp_path):
    pki = Pki(tmp_path)
    with AuthServer(USERS, tls_context=pki.server_context(), ehlo_lines=["AUTH LOGIN"],
                    ehlo_lines_before_tls=["AUTH NTLM"]) as server:
        r = send(server.port, "-starttls", "-user", "CORP\\bob", "-pass", USERS[("CORP", "bob")],
                 env=pki.trusting_env())
    assert r.code == 0, r
    assert server.attempts == [("NTLM", ("CORP", "bob"))]


@needs_test_ca
def test_auto_upgrades_at_most_once_per_connection(tmp_path):
    # Inside TLS the server still offers nothing but STARTTLS: no second STARTTLS, no AUTH,
    # and the message goes out unauthenticated.
    pki = Pki(tmp_path)
    with AuthServer(USERS, tls_context=pki.server_context(), ehlo_lines=["STARTTLS"],
                    exclude=["LOGIN", "PLAIN", "CRAM-MD5", "NTLM"]) as server:
        r = send(server.port, "-user", "alice", "-pass", USERS["alice"], "-debugx",
                 env=pki.trusting_env())
    assert r.code == 0, r
    assert r.out.count("tarvelsend: STARTTLS") == 1, r
    assert "AUTH" not in " ".join(server.commands)
    assert len(server.messages) == 1
