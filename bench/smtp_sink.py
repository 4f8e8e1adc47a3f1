"""A loopback SMTP server that takes any message and throws the data away, for timing
mail clients without measuring a real server. With a certificate it offers STARTTLS."""
import socket
import socketserver
import ssl
import threading


class _Sink(socketserver.BaseRequestHandler):
    def handle(self):
        s = self.request
        tls = self.server.tls
        # Like a real server: a reply never waits behind unacknowledged TLS tickets.
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        s.sendall(b"220 sink\r\n")
        buf = b""
        while True:
            while b"\r\n" not in buf:
                chunk = s.recv(65536)
                if not chunk:
                    return
                buf += chunk
            line, buf = buf.split(b"\r\n", 1)
            verb = line[:8].upper()
            if verb.startswith(b"DATA"):
                s.sendall(b"354 go\r\n")
                # One reused buffer: a TLS socket hands out one record per call, and a
                # fresh large buffer per record would make the sink the slow side.
                block = bytearray(1 << 18)
                view = memoryview(block)
                tail = buf
                while b"\r\n.\r\n" not in tail:
                    n = s.recv_into(view)
                    if not n:
                        return
                    tail = tail[-4:] + view[:n].tobytes()
                buf = tail.split(b"\r\n.\r\n", 1)[1]
                s.sendall(b"250 taken\r\n")
            elif verb.startswith(b"QUIT"):
                s.sendall(b"221 bye\r\n")
                return
            elif verb.startswith(b"EHLO"):
                starttls = b"250-STARTTLS\r\n" if tls and not isinstance(s, ssl.SSLSocket) else b""
                s.sendall(b"250-sink\r\n" + starttls + b"250 8BITMIME\r\n")
            elif verb.startswith(b"STARTTLS") and tls and not isinstance(s, ssl.SSLSocket):
                s.sendall(b"220 go ahead\r\n")
                s = tls.wrap_socket(s, server_side=True)
                buf = b""
            else:
                s.sendall(b"250 ok\r\n")


class _Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


def start(cert=None, key=None):
    """Starts a sink on a free loopback port and returns (server, port)."""
    server = _Server(("127.0.0.1", 0), _Sink)
    server.tls = None
    if cert:
        server.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        server.tls.load_cert_chain(cert, key)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, server.server_address[1]
