#!/usr/bin/env bash
# Whole-process sending time against a local sink that discards what it receives:
# (a) a small message and (b) a message with a 20 MB attachment, side by side with
# curl uploading the same message and s-nail composing and sending it (when installed).
# Usage: bench/send_bench.sh [path-to-tarvelsend]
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
import os, socket, socketserver, statistics, subprocess, sys, threading, time, shutil

binary, work = sys.argv[1], sys.argv[2]

class Sink(socketserver.BaseRequestHandler):
    """Just enough SMTP to take a message; the data is read and thrown away."""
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
            elif verb == b"EHLO":
                s.sendall(b"250-sink\r\n250 8BITMIME\r\n")
            else:
                s.sendall(b"250 ok\r\n")

class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True

server = Server(("127.0.0.1", 0), Sink)
port = server.server_address[1]
threading.Thread(target=server.serve_forever, daemon=True).start()

attachment = os.path.join(work, "payload.bin")
with open(attachment, "wb") as f:
    f.write(os.urandom(20 * 1024 * 1024))
body_file = os.path.join(work, "body.txt")
with open(body_file, "w") as f:
    f.write("A short note.\n")

common = ["-FROM", "bench@example.com", "-TO", "sink@example.com", "-SUBJECT", "bench", "-BODY", "A short note."]
cases = {"small": [], "20MB attachment": ["-ATTACH", attachment]}
quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

def timed(cmd, runs, stdin=None):
    times = []
    for _ in range(runs):
        inp = open(stdin, "rb") if stdin else subprocess.DEVNULL
        t = time.perf_counter()
        rc = subprocess.run(cmd, stdin=inp, **quiet).returncode
        times.append(time.perf_counter() - t)
        if stdin:
            inp.close()
        if rc != 0:
            raise SystemExit(f"failed ({rc}): {' '.join(cmd)}")
    return statistics.median(times)

snail = shutil.which("s-nail")
print(f"sink on 127.0.0.1:{port}; median wall time of whole processes")
print(f"{'case':18} {'tarvelsend':>11} {'curl':>9} {'s-nail':>9}  ratios")
for name, extra in cases.items():
    runs = 15 if name == "small" else 5
    eml = os.path.join(work, "msg.eml")
    subprocess.run([binary, *common, *extra, "-SAVEEML", eml, "-Q"], check=True, **quiet)
    ours = timed([binary, "-SERVER", "127.0.0.1", "-PORT", str(port), *common, *extra, "-Q"], runs)
    curl = timed(["curl", "-s", f"smtp://127.0.0.1:{port}", "--mail-from", "bench@example.com",
                  "--mail-rcpt", "sink@example.com", "--upload-file", eml], runs)
    line = f"{name:18} {ours:10.3f}s {curl:8.3f}s"
    ratios = f"tarvelsend/curl {ours / curl:.2f}"
    if snail:
        cmd = [snail, "-:/", "-S", "nosave", "-S", "v15-compat", "-S", f"mta=smtp://127.0.0.1:{port}",
               "-S", "smtp-auth=none", "-S", "sendwait", "-r", "bench@example.com", "-s", "bench"]
        if extra:
            cmd += ["-a", attachment]
        cmd += ["sink@example.com"]
        sn = timed(cmd, runs, stdin=body_file)
        line += f" {sn:8.3f}s"
        ratios += f", tarvelsend/s-nail {ours / sn:.2f}"
    else:
        line += f" {'n/a':>9}"
        ratios += " (s-nail is not installed)"
    print(f"{line}  {ratios}")
server.shutdown()
PY
