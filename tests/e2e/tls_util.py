"""TLS helpers for end-to-end tests: a test PKI made with the openssl command, aiosmtpd
servers speaking STARTTLS or TLS from the first byte, and a raw TLS server for replies
aiosmtpd will not give."""
import os
import socket
import ssl
import subprocess
import threading

from aiosmtpd.smtp import SMTP

from smtp_server import HOST, RecordingHandler, RecordingServer

_MAKE_PKI = r"""set -e
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out "$1" 2>/dev/null; }
key ca.key
openssl req -x509 -new -key ca.key -out ca.pem -days 2 -subj "/CN=E2E Test CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
leaf() {
  key "$1.key"
  openssl req -new -key "$1.key" -out "$1.csr" -subj "/CN=$1"
  printf 'subjectAltName=%s\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n' "$2" > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -out "$1.pem" -days 2 \
    -extfile "$1.ext" 2>/dev/null
}
leaf server "DNS:localhost,IP:127.0.0.1"
leaf other "DNS:other.example"
leaf server6 "IP:::1"
leaf other6 "IP:2001:db8::25"
key self.key
openssl req -x509 -new -key self.key -out self.pem -days 2 -subj "/CN=localhost" \
  -addext subjectAltName=DNS:localhost,IP:127.0.0.1
"""


class Pki:
    """CA, a server certificate it signed for localhost and 127.0.0.1, one it signed for
    another name, one for the IPv6 address ::1 (server6) and one for another IPv6 address
    (other6), and a self-signed one; made in `directory`."""

    def __init__(self, directory):
        self.dir = str(directory)
        subprocess.run(["sh", "-c", _MAKE_PKI], cwd=self.dir, check=True,
                       stdout=subprocess.DEVNULL)

    def path(self, name):
        return os.path.join(self.dir, name)

    @property
    def ca(self):
        return self.path("ca.pem")

    def server_context(self, cert="server", min_version=None, max_version=None):
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(self.path(cert + ".pem"), self.path(cert + ".key"))
        if min_version:
            ctx.minimum_version = min_version
        if max_version:
            ctx.maximum_version = max_version
        return ctx

    def trusting_env(self):
        """Environment in which the test CA is the trust store."""
        return {"SSL_CERT_FILE": self.ca}


def _in_tls(server):
    return server.transport.get_extra_info("ssl_object") is not None


class TlsHandler(RecordingHandler):
    """Also records whether each greeting came inside TLS and the server name indicated."""

    def __init__(self, **options):
        super().__init__(**options)
        self.greetings_in_tls = []

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        self.greetings_in_tls.append(("EHLO", _in_tls(server)))
        return await super().handle_EHLO(server, session, envelope, hostname, responses)

    async def handle_HELO(self, server, session, envelope, hostname):
        self.greetings_in_tls.append(("HELO", _in_tls(server)))
        return await super().handle_HELO(server, session, envelope, hostname)


def _watch_sni(ctx, names):
    def callback(sslobj, name, _ctx):
        names.append(name)
    ctx.sni_callback = callback
    return ctx


class StartTlsServer(RecordingServer):
    """aiosmtpd offering STARTTLS with `ctx`."""

    def __init__(self, ctx, **options):
        super().__init__(handler=TlsHandler(**options))
        self.sni = []
        self.ctx = _watch_sni(ctx, self.sni)

    def factory(self):
        return SMTP(self.handler, data_size_limit=None, enable_SMTPUTF8=False, decode_data=False,
                    hostname="test.local", tls_context=self.ctx, require_starttls=False)


class ImplicitTlsServer(RecordingServer):
    """aiosmtpd speaking TLS from the first byte with `ctx`."""

    def __init__(self, ctx, **options):
        super().__init__(handler=TlsHandler(**options))
        self.sni = []
        self.ctx = _watch_sni(ctx, self.sni)

    def controller_options(self):
        return {"ssl_context": self.ctx}


class RawTlsServer:
    """One connection, TLS from the first byte, then `lines` sent as they are; reads until
    the client hangs up."""

    def __init__(self, ctx, lines):
        self.ctx = ctx
        self.lines = list(lines)
        self.received = b""
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.bind((HOST, 0))
        self.sock.listen(1)
        self.sock.settimeout(30)
        self.port = self.sock.getsockname()[1]
        self.thread = threading.Thread(target=self._run, daemon=True)

    def _run(self):
        try:
            conn, _ = self.sock.accept()
        except OSError:
            return
        conn.settimeout(30)
        try:
            with self.ctx.wrap_socket(conn, server_side=True) as tls:
                for line in self.lines:
                    tls.sendall(line)
                while True:
                    chunk = tls.recv(4096)
                    if not chunk:
                        break
                    self.received += chunk
        except (OSError, ssl.SSLError):
            pass

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.sock.close()
        self.thread.join(10)
