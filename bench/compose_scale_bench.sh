#!/usr/bin/env bash
# Inputs that used to take quadratic time, and the block-wise sending of a message file:
# (a) a subject of 300,000 spaces, (b) an HTML file with 100,000 references to one
# picture, both saved with -SAVEEML, (c) -OPENEML of a 64 MB file with LF line ends
# to a local sink. Prints the median wall time of a few runs of each.
# Usage: bench/compose_scale_bench.sh [path-to-tarvelsend]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${1:-$root/build/bench/tarvelsend}"
if [ ! -x "$bin" ]; then
  cmake -S "$root" -B "$root/build/bench" -DCMAKE_BUILD_TYPE=Release -DTARVELSEND_TESTS=OFF >/dev/null
  cmake --build "$root/build/bench" -j2 >/dev/null
  bin="$root/build/bench/tarvelsend"
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

exec /usr/bin/python3 - "$bin" "$work" <<'PY'
import os, socket, socketserver, statistics, subprocess, sys, threading, time

binary, work = sys.argv[1], sys.argv[2]

class Sink(socketserver.BaseRequestHandler):
    def handle(self):
        s = self.request
        s.sendall(b"220 sink\r\n")
        buf = b""
        while True:
            while b"\r\n" not in buf:
                chunk = s.recv(65536)
                if not chunk:
                    return
                buf += chunk
            line, buf = buf.split(b"\r\n", 1)
            verb = line[:4].upper()
            if verb == b"DATA":
                s.sendall(b"354 go\r\n")
                tail = buf
                while b"\r\n.\r\n" not in tail:
                    chunk = s.recv(1 << 20)
                    if not chunk:
                        return
                    tail = tail[-4:] + chunk
                buf = tail.split(b"\r\n.\r\n", 1)[1]
                s.sendall(b"250 taken\r\n")
            elif verb == b"QUIT":
                s.sendall(b"221 bye\r\n")
                return
            else:
                s.sendall(b"250 ok\r\n")

class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True

server = Server(("127.0.0.1", 0), Sink)
port = server.server_address[1]
threading.Thread(target=server.serve_forever, daemon=True).start()

def path(name):
    return os.path.join(work, name)

with open(path("subject.txt"), "w") as f:
    f.write("a" + " " * 300000 + "b")
with open(path("p.gif"), "wb") as f:
    f.write(b"GIF89a\x01\x00\x01\x00\x00\x00\x00;")
with open(path("page.html"), "w") as f:
    f.write("<p>refs</p>" + '<img src="p.gif">\n' * 100000)
with open(path("big.eml"), "wb") as f:
    line = b"x" * 70 + b"\n"
    f.write(b"Subject: big\n\n" + line * (64 * 1024 * 1024 // len(line)))

base = ["-FROM", "bench@example.com", "-TO", "sink@example.com"]
cases = {
    "subject of 300,000 spaces (save)": base + ["-SAVEEML", path("o.eml"), "-BODY", "x",
                                                 "-SUBJECT", "-UF", path("subject.txt")],
    "HTML with 100,000 picture references (save)": base + ["-SAVEEML", path("o.eml"),
                                                           "-HTMLFILE", path("page.html")],
    "-OPENEML 64 MB with LF line ends (send)": base + ["-SERVER", "127.0.0.1", "-PORT", str(port),
                                                       "-OPENEML", path("big.eml")],
}
for name, args in cases.items():
    times = []
    for _ in range(3):
        t = time.perf_counter()
        rc = subprocess.run([binary, *args], stdout=subprocess.DEVNULL, cwd=work).returncode
        times.append(time.perf_counter() - t)
        assert rc == 0, (name, rc)
    print(f"{name:48s} {statistics.median(times) * 1000:8.1f} ms")
PY
