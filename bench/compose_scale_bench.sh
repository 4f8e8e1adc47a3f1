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

exec /usr/bin/python3 - "$bin" "$work" "$root/bench" <<'PY'
import os, statistics, subprocess, sys, time

binary, work = sys.argv[1], sys.argv[2]
sys.path.insert(0, sys.argv[3])
import smtp_sink

server, port = smtp_sink.start()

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
