"""OAuth 2.0 access tokens end to end: XOAUTH2 and OAUTHBEARER against an aiosmtpd server
that checks the token (see auth_util.py)."""
import base64

import pytest

from auth_util import AuthServer
from conftest import run_tool

TOKENS = {"alice@test.local": "ya29.a0Af-Hx_T0k3n~value/xyz=", "b=o,b": "tok-bob"}
RIGHT = "ya29.a0Af-Hx_T0k3n~value/xyz="


def send(port, *extra, env=None):
    return run_tool("-from", "sender@test.local", "-to", "rcpt@test.local", "-subject", "Hi",
                    "-body", "Hello", "-server", "127.0.0.1", "-port", str(port), "-timeout", "10",
                    *extra, env=env)


def token_forms(user, token, port):
    """Every form in which a token could leak into the console."""
    responses = [f"user={user}\x01auth=Bearer {token}\x01\x01",
                 f"n,a={user},\x01host=127.0.0.1\x01port={port}\x01auth=Bearer {token}\x01\x01"]
    forms = {token, base64.b64encode(token.encode()).decode()}
    forms |= {base64.b64encode(r.encode()).decode() for r in responses}
    return forms


@pytest.mark.parametrize("word", ["XOAUTH2", "OAUTHBEARER"])
@pytest.mark.parametrize("user", ["alice@test.local", "b=o,b"])
def test_right_token_authenticates_in_the_initial_response(word, user):
    with AuthServer(TOKENS) as server:
        r = send(server.port, "-auth", word, "-user", user, "-pass", TOKENS[user], "-debugx")
    assert r.code == 0, r
    assert server.attempts == [(word, user)]
    assert server.handler.error_acks == []
    assert len(server.messages) == 1
    if word == "OAUTHBEARER":
        assert server.handler.bearer_fields == [{"host": "127.0.0.1", "port": str(server.port)}]
    # The trace names the mechanism, masks the rest and shows the token in no form.
    assert f"tarvelsend: AUTH {word} ********" in r.out, r.out
    for form in token_forms(user, TOKENS[user], server.port):
        assert form not in r.out, form


@pytest.mark.parametrize("word,ack", [("XOAUTH2", b""), ("OAUTHBEARER", b"AQ==")])
def test_wrong_token_gets_the_error_document_acknowledged_and_fails(word, ack):
    with AuthServer(TOKENS) as server:
        r = send(server.port, "-auth", word, "-user", "alice@test.local", "-pass", "expired",
                 "-debugx")
    assert r.code == 5, r
    assert server.attempts == [(word, None)]
    assert server.handler.error_acks == [ack]
    assert f"SMTP error: an unexpected response after AUTH {word}" in r.out
    assert "   Response: 535 " in r.out
    assert "Couldn't connect to server" in r.out
    assert server.messages == []
    for form in token_forms("alice@test.local", "expired", server.port):
        assert form not in r.out, form


@pytest.mark.parametrize("word", ["XOAUTH2", "OAUTHBEARER"])
def test_token_read_from_a_file(tmp_path, word):
    token_file = tmp_path / "token.txt"
    token_file.write_text(RIGHT + "\n")
    with AuthServer(TOKENS) as server:
        r = send(server.port, "-auth", word, "-user", "alice@test.local", "-pass", "-uf",
                 str(token_file))
    assert r.code == 0, r
    assert server.attempts == [(word, "alice@test.local")]


@pytest.mark.parametrize("word", ["XOAUTH2", "OAUTHBEARER"])
@pytest.mark.parametrize("user,token,text", [
    ("alice@test.local", RIGHT + "\x01host=evil", "-PASS value is not an OAuth 2.0 access token"),
    ("alice@test.local", RIGHT + " x", "-PASS value is not an OAuth 2.0 access token"),
    ("alice@test.local\x01auth=Bearer forged", RIGHT, "-USER value holds a control character"),
], ids=["token-separator", "token-blank", "user-separator"])
def test_values_that_would_add_pairs_are_refused_before_connecting(word, user, token, text):
    with AuthServer(TOKENS) as server:
        r = send(server.port, "-auth", word, "-user", user, "-pass", token)
    assert r.code == 35, r
    assert "Error: " + text in r.out, r
    assert server.commands == [] and server.messages == []
    assert RIGHT not in r.out and "\x01" not in r.out


def test_auto_never_picks_a_token_mechanism():
    # The server offers only the token mechanisms: a password is no token, so nothing is tried.
    with AuthServer(TOKENS, ehlo_lines=["AUTH XOAUTH2 OAUTHBEARER"]) as server:
        r = send(server.port, "-user", "alice@test.local", "-pass", RIGHT)
    assert r.code == 0, r
    assert not any(c.startswith("AUTH") for c in server.commands), server.commands
    assert len(server.messages) == 1


@pytest.mark.parametrize("word,name", [("xoauth2", "XOAUTH2"), ("OAuthBearer", "OAUTHBEARER")])
def test_debug_report_names_the_mechanism_and_masks_the_token(tmp_path, word, name):
    r = run_tool("-DEBUG", "-FROM", "a@example.com", "-TO", "b@example.com", "-SAVEEML",
                 str(tmp_path / "out.eml"), "-AUTH", word, "-USER", "alice@test.local",
                 "-PASS", RIGHT)
    assert r.code == 0, r
    lines = r.out.splitlines()
    assert "SMTP auth        " + name in lines, r.out
    assert "Password         ********" in lines, r.out
    for form in token_forms("alice@test.local", RIGHT, 587):
        assert form not in r.out, form
