"""Real SMTP servers for end-to-end tests, on free loopback ports.

RecordingServer: an aiosmtpd server that records every transaction (envelope, the DATA
content as received) and every command line, and can refuse MAIL, RCPT or DATA, refuse
chosen recipients, or drop the connection at a chosen command. Subclass
RecordingHandler (or pass handler=) to add behaviour such as extra EHLO keywords.

ScriptedServer: a raw-socket server for replies no real server gives (odd line layouts,
silence, replies split over several sends). It records the raw bytes it received.

Both are context managers; `port` holds the listening port.
"""
import socket
import threading
import time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP

HOST = "127.0.0.1"


def family_of(host):
    return socket.AF_INET6 if ":" in host else socket.AF_INET


def free_port(host=HOST):
    """A loopback port nobody listens on right now."""
    with socket.socket(family_of(host), socket.SOCK_STREAM) as s:
        s.bind((host, 0))
        return s.getsockname()[1]


class Message:
    def __init__(self, mail_from, rcpt_tos, content):
        self.mail_from = mail_from
        self.rcpt_tos = list(rcpt_tos)
        self.content = content  # bytes after the server removed the dot-stuffing

    def __repr__(self):
        return f"Message({self.mail_from!r} -> {self.rcpt_tos!r}, {len(self.content)} bytes)"


class RecordingHandler:
    """Records transactions. Options:
    refuse_mail: a reply line such as "550 no" to refuse MAIL;
    refuse_data: a reply line that refuses the message at the end of data (aiosmtpd
    answers the DATA command itself; refuse that with a ScriptedServer);
    refuse_rcpt: a reply line for every RCPT, or a dict address -> reply line;
    refuse_rcpt_nth: {n: reply} refuses the n-th RCPT of the session (1-based);
    close_at: "MAIL", "RCPT" or "DATA": drop the connection when that command arrives.
    """

    def __init__(self, refuse_mail=None, refuse_rcpt=None, refuse_rcpt_nth=None,
                 refuse_data=None, close_at=None, ehlo_extra=None):
        self.refuse_mail = refuse_mail
        self.refuse_rcpt = refuse_rcpt
        self.refuse_rcpt_nth = refuse_rcpt_nth or {}
        self.refuse_data = refuse_data
        self.close_at = close_at
        self.ehlo_extra = list(ehlo_extra or [])
        self.messages = []
        self.commands = []
        self.peers = []  # (address, port) of each client that said HELO or EHLO
        self.rcpt_count = 0
        self.lock = threading.Lock()

    def _close(self, server):
        server.transport.close()
        return "421 closing"

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        self.commands.append(f"EHLO {hostname}")
        self.peers.append(tuple(session.peer[:2]))
        session.host_name = hostname
        # Insert the extra keywords before the final line so that it keeps its space.
        if self.ehlo_extra:
            last = responses.pop()
            responses.extend("250-" + k for k in self.ehlo_extra)
            responses.append(last)
        return responses

    async def handle_HELO(self, server, session, envelope, hostname):
        self.commands.append(f"HELO {hostname}")
        self.peers.append(tuple(session.peer[:2]))
        session.host_name = hostname
        return f"250 {server.hostname}"

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        self.commands.append(f"MAIL FROM:<{address}>")
        if self.close_at == "MAIL":
            return self._close(server)
        if self.refuse_mail:
            return self.refuse_mail
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        self.commands.append(f"RCPT TO:<{address}>")
        self.rcpt_count += 1
        if self.close_at == "RCPT":
            return self._close(server)
        if self.rcpt_count in self.refuse_rcpt_nth:
            return self.refuse_rcpt_nth[self.rcpt_count]
        if isinstance(self.refuse_rcpt, dict):
            if address in self.refuse_rcpt:
                return self.refuse_rcpt[address]
        elif self.refuse_rcpt:
            return self.refuse_rcpt
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.commands.append("DATA")
        if self.close_at == "DATA":
            return self._close(server)
        if self.refuse_data:
            return self.refuse_data
        with self.lock:
            self.messages.append(Message(envelope.mail_from, envelope.rcpt_tos,
                                         envelope.original_content or envelope.content))
        return "250 Message accepted"

    async def handle_RSET(self, server, session, envelope):
        self.commands.append("RSET")
        return "250 OK"

    async def handle_QUIT(self, server, session, envelope):
        self.commands.append("QUIT")
        return "221 Bye"


class RecordingServer:
    """aiosmtpd on 127.0.0.1 with a free port; `handler` records what arrived. Set `host`
    on the instance before starting to listen elsewhere (such as "::1")."""

    host = HOST

    def __init__(self, handler=None, smtp_class=SMTP, **handler_options):
        self.handler = handler if handler is not None else RecordingHandler(**handler_options)
        self.smtp_class = smtp_class
        self.controller = None
        self.port = None

    @property
    def messages(self):
        return self.handler.messages

    @property
    def commands(self):
        return self.handler.commands

    def factory(self):
        """The SMTP protocol object; override to pass more options."""
        return self.smtp_class(self.handler, data_size_limit=None, enable_SMTPUTF8=False,
                               decode_data=False, hostname="test.local")

    def controller_options(self):
        """Extra Controller arguments of a subclass (implicit TLS passes its context)."""
        return {}

    def start(self):
        last = None
        for _ in range(5):
            port = free_port(self.host)
            controller = Controller(self.handler, hostname=self.host, port=port, ready_timeout=10,
                                    **self.controller_options())
            controller.factory = self.factory
            try:
                controller.start()
            except Exception as exc:  # the port was taken in between: try another
                last = exc
                continue
            self.controller, self.port = controller, port
            return self
        raise RuntimeError(f"could not start the SMTP server: {last}")

    def stop(self):
        if self.controller:
            self.controller.stop()
            self.controller = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


class ScriptedServer:
    """A one-connection raw server. `script` is a list of steps:
      ("send", bytes)            send bytes as they are
      ("send_split", [bytes...]) send each piece separately with a short pause between
      ("expect", prefix)         read one line; it must start with prefix (bytes)
      ("recv_data",)             read until the end-of-data line
      ("sleep", seconds)         stay silent (and read nothing)
      ("close",)                 close the connection
      ("flood", bytes)           send bytes again and again until the client goes away
      ("trickle", bytes, secs)   send bytes every secs seconds until the client goes away
      ("drip", size, secs)       read size bytes every secs seconds until the client goes away
    When the script ends the connection is closed. `received` holds every byte read;
    `held` is how long the connection lasted, in seconds, once the script is over.
    With tls_context the whole dialogue runs inside TLS from the first byte.
    """

    def __init__(self, script, accept_timeout=30, tls_context=None):
        self.script = list(script)
        self.accept_timeout = accept_timeout
        self.tls_context = tls_context  # when given: TLS from the first byte
        self.received = bytearray()  # grows in place: a long message stays linear
        self.error = None
        self.held = None
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind((HOST, 0))
        self.sock.listen(1)
        self.port = self.sock.getsockname()[1]
        self.thread = threading.Thread(target=self._run, daemon=True)

    def _read_until(self, conn, buf, marker):
        """What comes before marker, and what follows it, reading as needed."""
        buf = bytearray(buf)
        at = buf.find(marker)
        while at < 0:
            chunk = conn.recv(65536)
            if not chunk:
                raise EOFError(f"client closed before {marker!r}")
            self.received += chunk
            # Only the new bytes (and a marker split across the seam) need a look.
            start = max(0, len(buf) - len(marker) + 1)
            buf += chunk
            at = buf.find(marker, start)
        return bytes(buf[:at]), buf[at + len(marker):]

    def _run(self):
        self.sock.settimeout(self.accept_timeout)
        try:
            conn, _ = self.sock.accept()
            if self.tls_context is not None:
                conn.settimeout(self.accept_timeout)
                conn = self.tls_context.wrap_socket(conn, server_side=True)
                conn.settimeout(None)
        except OSError as exc:
            self.error = exc
            return
        accepted = time.monotonic()
        buf = b""
        try:
            with conn:
                for step in self.script:
                    kind = step[0]
                    if kind == "send":
                        conn.sendall(step[1])
                    elif kind == "send_split":
                        for piece in step[1]:
                            conn.sendall(piece)
                            time.sleep(0.05)
                    elif kind == "expect":
                        line, buf = self._read_until(conn, buf, b"\r\n")
                        if not line.upper().startswith(step[1].upper()):
                            raise AssertionError(f"expected {step[1]!r}, got {line!r}")
                    elif kind == "recv_data":
                        _, buf = self._read_until(conn, buf, b"\r\n.\r\n")
                    elif kind == "sleep":
                        time.sleep(step[1])
                    elif kind == "close":
                        break
                    elif kind == "drip":
                        # A reader too slow to take a block within the time-out.
                        conn.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, step[1])
                        while conn.recv(step[1]):
                            time.sleep(step[2])
                    elif kind in ("flood", "trickle"):
                        try:
                            while True:
                                conn.sendall(step[1])
                                if kind == "trickle":
                                    time.sleep(step[2])
                        except OSError:
                            break  # the client gave up, as it should
        except Exception as exc:  # reported by the test through .error
            self.error = exc
        finally:
            self.held = time.monotonic() - accepted

    def start(self):
        self.thread.start()
        return self

    def join(self, timeout=30):
        self.thread.join(timeout)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        try:
            self.sock.close()
        finally:
            self.join(5)


def dialogue(*pairs, greeting=b"220 scripted ready\r\n"):
    """A script from (expected command prefix, reply) pairs after a greeting. A DATA
    answered with 354 also reads the message; pair it with (None, reply) for the
    reply to the end of data."""
    script = [("send", greeting)]
    for expect, reply in pairs:
        if expect is not None:
            script.append(("expect", expect))
        if reply:
            script.append(("send", reply))
        if expect == b"DATA" and reply and reply.startswith(b"354"):
            script.append(("recv_data",))
    return script
