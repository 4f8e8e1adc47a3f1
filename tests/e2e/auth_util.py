"""Server side of the SMTP authentication mechanisms for end-to-end tests.

AuthHandler is a RecordingHandler whose auth_* methods check credentials the way a real
server does: LOGIN with "Username:"/"Password:" prompts, PLAIN (or the clear-text PLAINOLD
prompts with plain_old=True), CRAM-MD5 checking the HMAC, and NTLM verifying the NTLMv2
response (and LMv2 response or message integrity code) with a computation of its own.
XOAUTH2 and OAUTHBEARER check an OAuth 2.0 access token taken from `users` and answer a
wrong one with a 334 error document, as the hosted services do.
AuthServer starts aiosmtpd with it and allows AUTH without TLS.
"""
import base64
import json
import hashlib
import hmac
import os
import struct

from aiosmtpd.smtp import SMTP, AuthResult
from Cryptodome.Hash import MD4

from smtp_server import RecordingHandler, RecordingServer

NTLM_SIGNATURE = b"NTLMSSP\0"


def hmac_md5(key, data):
    return hmac.new(key, data, hashlib.md5).digest()


def ntowfv2(user, domain, password):
    nt_hash = MD4.new(password.encode("utf-16le")).digest()
    return hmac_md5(nt_hash, (user.upper() + domain).encode("utf-16le"))


def av_pair(av_id, value):
    return struct.pack("<HH", av_id, len(value)) + value


def ntlm_challenge(server_challenge, timestamp=None):
    """A CHALLENGE message (Unicode, with target information)."""
    name = "TEST".encode("utf-16le")
    info = av_pair(2, "TEST".encode("utf-16le")) + av_pair(1, "SERVER".encode("utf-16le"))
    if timestamp is not None:
        info += av_pair(7, struct.pack("<Q", timestamp))
    info += av_pair(0, b"")
    flags = 0xE28A8235
    header_len = 56
    msg = NTLM_SIGNATURE + struct.pack("<I", 2)
    msg += struct.pack("<HHI", len(name), len(name), header_len)
    msg += struct.pack("<I", flags) + server_challenge + b"\0" * 8
    msg += struct.pack("<HHI", len(info), len(info), header_len + len(name))
    msg += bytes([10, 0, 0x63, 0x45, 0, 0, 0, 0x0F])
    return msg + name + info


def ntlm_field(msg, offset):
    length, _, start = struct.unpack_from("<HHI", msg, offset)
    if start + length > len(msg):
        raise ValueError("field outside the message")
    return msg[start:start + length]


def verify_ntlm(negotiate, challenge, authenticate, server_challenge, users, with_mic):
    """The (domain, user) that authenticated, or None. Raises on a malformed message."""
    assert negotiate.startswith(NTLM_SIGNATURE) and struct.unpack_from("<I", negotiate, 8)[0] == 1
    assert authenticate.startswith(NTLM_SIGNATURE)
    assert struct.unpack_from("<I", authenticate, 8)[0] == 3
    lm = ntlm_field(authenticate, 12)
    nt = ntlm_field(authenticate, 20)
    domain = ntlm_field(authenticate, 28).decode("utf-16le")
    user = ntlm_field(authenticate, 36).decode("utf-16le")
    password = users.get((domain, user))
    if password is None:
        return None
    key = ntowfv2(user, domain, password)
    proof, blob = nt[:16], nt[16:]
    if not hmac.compare_digest(proof, hmac_md5(key, server_challenge + blob)):
        return None
    client_challenge = blob[16:24]
    if with_mic:
        # The server's time came back, no LM response, and a valid integrity code.
        assert lm == b"\0" * 24
        session_key = hmac_md5(key, proof)
        zeroed = authenticate[:72] + b"\0" * 16 + authenticate[88:]
        mic = hmac_md5(session_key, negotiate + challenge + zeroed)
        assert authenticate[72:88] == mic, "message integrity code"
    else:
        assert lm == hmac_md5(key, server_challenge + client_challenge) + client_challenge, "LMv2"
    return domain, user


def parse_xoauth2(raw):
    """(user, auth value, other fields) of an XOAUTH2 initial response."""
    assert raw.endswith(b"\x01\x01"), raw
    fields = dict(f.split("=", 1) for f in raw[:-2].decode("latin-1").split("\x01"))
    return fields.pop("user"), fields.pop("auth"), fields


def parse_oauthbearer(raw):
    """(user, auth value, other key/value pairs) of an OAUTHBEARER initial response."""
    assert raw.endswith(b"\x01\x01"), raw
    gs2, pairs = raw[:-2].decode("latin-1").split("\x01", 1)
    flag, authz, rest = gs2.split(",")
    assert flag == "n" and rest == "", gs2
    user = authz[2:].replace("=2C", ",").replace("=3D", "=") if authz.startswith("a=") else ""
    fields = dict(kv.split("=", 1) for kv in pairs.split("\x01"))
    return user, fields.pop("auth"), fields


BEARER_ERROR = {"status": "invalid_token", "scope": "https://mail.test.local/"}


class AuthHandler(RecordingHandler):
    """users: {user: password} (NTLM: {(domain, user): password}, user alone means an
    empty domain). ehlo_lines: when given, replaces the AUTH line of the EHLO reply
    (ehlo_lines_before_tls: the same for replies outside TLS). attempts records
    (mechanism, authenticated identity or None)."""

    def __init__(self, users, ehlo_lines=None, ehlo_lines_before_tls=None, plain_old=False,
                 ntlm_timestamp=True, **options):
        super().__init__(**options)
        self.users = dict(users)
        self.ehlo_lines = ehlo_lines
        self.ehlo_lines_before_tls = ehlo_lines_before_tls
        self.plain_old = plain_old
        self.ntlm_timestamp = ntlm_timestamp
        self.attempts = []
        self.bearer_fields = []  # the key/value pairs besides user and auth of each token
        self.error_acks = []  # what the client sent after each 334 error document

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        responses = await super().handle_EHLO(server, session, envelope, hostname, responses)
        lines = self.ehlo_lines
        if session.ssl is None and self.ehlo_lines_before_tls is not None:
            lines = self.ehlo_lines_before_tls
        if lines is not None:
            last = responses[-1]
            kept = [r for r in responses[:-1] if not r[4:].upper().startswith("AUTH")]
            responses = kept + ["250-" + line for line in lines] + [last]
        return responses

    def _check(self, mechanism, user, password):
        ok = self.users.get(user) == password
        self.attempts.append((mechanism, user if ok else None))
        return AuthResult(success=ok, handled=False)

    async def _read_line(self, server):
        line = await server._reader.readline()
        return line.rstrip(b"\r\n")

    async def _prompt(self, server, text, encoded=True):
        await server.push("334 " + (base64.b64encode(text.encode()).decode() if encoded else text))
        return await self._read_line(server)

    async def auth_LOGIN(self, server, args):
        self.commands.append("AUTH LOGIN")
        user = base64.b64decode(await self._prompt(server, "Username:"))
        password = base64.b64decode(await self._prompt(server, "Password:"))
        return self._check("LOGIN", user.decode("latin-1"), password.decode("latin-1"))

    async def auth_PLAIN(self, server, args):
        self.commands.append("AUTH PLAIN")
        if self.plain_old:
            user = await self._prompt(server, "Username:", encoded=False)
            password = await self._prompt(server, "Password:", encoded=False)
            return self._check("PLAINOLD", user.decode("latin-1"), password.decode("latin-1"))
        await server.push("334 ")
        authz, user, password = base64.b64decode(await self._read_line(server)).split(b"\0")
        assert authz == b""
        return self._check("PLAIN", user.decode("latin-1"), password.decode("latin-1"))

    async def auth_CRAM__MD5(self, server, args):
        self.commands.append("AUTH CRAM-MD5")
        challenge = f"<{os.getpid()}.{len(self.attempts)}@test.local>".encode()
        answer = base64.b64decode(await self._prompt(server, challenge.decode()))
        user, _, digest = answer.decode("latin-1").rpartition(" ")
        secret = self.users.get(user)
        ok = secret is not None and digest == hmac.new(
            secret.encode("latin-1"), challenge, hashlib.md5).hexdigest()
        self.attempts.append(("CRAM-MD5", user if ok else None))
        return AuthResult(success=ok, handled=False)

    async def auth_NTLM(self, server, args):
        self.commands.append("AUTH NTLM")
        if len(args) != 2:
            return AuthResult(success=False, handled=False, message="501 initial response required")
        negotiate = base64.b64decode(args[1])
        server_challenge = os.urandom(8)
        timestamp = 133000000000000000 if self.ntlm_timestamp else None
        challenge = ntlm_challenge(server_challenge, timestamp)
        await server.push("334 " + base64.b64encode(challenge).decode())
        authenticate = base64.b64decode(await self._read_line(server))
        users = {(k if isinstance(k, tuple) else ("", k)): v for k, v in self.users.items()}
        who = verify_ntlm(negotiate, challenge, authenticate, server_challenge, users,
                          timestamp is not None)
        self.attempts.append(("NTLM", who))
        return AuthResult(success=who is not None, handled=False)


    async def _bearer(self, server, args, mechanism, parse):
        self.commands.append("AUTH " + mechanism)
        if len(args) != 2:
            self.attempts.append((mechanism, None))
            return AuthResult(success=False, handled=False, message="501 initial response required")
        user, auth, fields = parse(base64.b64decode(args[1], validate=True))
        self.bearer_fields.append(fields)
        token = self.users.get(user)
        ok = token is not None and auth == "Bearer " + token
        if not ok:
            document = base64.b64encode(json.dumps(BEARER_ERROR).encode()).decode()
            await server.push("334 " + document)
            self.error_acks.append(await self._read_line(server))
        self.attempts.append((mechanism, user if ok else None))
        return AuthResult(success=ok, handled=False)

    async def auth_XOAUTH2(self, server, args):
        return await self._bearer(server, args, "XOAUTH2", parse_xoauth2)

    async def auth_OAUTHBEARER(self, server, args):
        return await self._bearer(server, args, "OAUTHBEARER", parse_oauthbearer)


class AuthServer(RecordingServer):
    """aiosmtpd with AuthHandler, AUTH allowed without TLS unless tls_context is given
    (then STARTTLS is offered and AUTH only inside TLS). exclude: mechanisms neither
    offered nor accepted."""

    def __init__(self, users, tls_context=None, exclude=(), **handler_options):
        super().__init__(handler=AuthHandler(users, **handler_options))
        self.tls_context = tls_context
        self.exclude = list(exclude)

    @property
    def attempts(self):
        return self.handler.attempts

    def factory(self):
        return SMTP(self.handler, data_size_limit=None, enable_SMTPUTF8=False, decode_data=False,
                    hostname="test.local", auth_require_tls=self.tls_context is not None,
                    tls_context=self.tls_context, auth_exclude_mechanism=self.exclude)
