#!/usr/bin/env bash
# Inputs that used to take quadratic time, and the block-wise sending of a message file:
# (a) a subject of 300,000 spaces, (b) an HTML file with 100,000 references to one
# picture, both saved with -SAVEEML, (c) -OPENEML of a 64 MB file with LF line ends
# to a local sink (bench/smtp_sink.cpp). Prints the median wall time of a few runs of each.
# Usage: bench/compose_scale_bench.sh [path-to-tarvelsend]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/bench"
bin="${1:-$build/tarvelsend}"
targets=(smtp_sink)
if [ ! -x "$bin" ]; then
  targets+=(tarvelsend)
  bin="$build/tarvelsend"
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARVELSEND_TESTS=OFF \
  -DTARVELSEND_BENCH_SINK=ON >/dev/null
cmake --build "$build" -j2 --target "${targets[@]}" >/dev/null

work="$(mktemp -d)"
coproc sink { exec "$build/smtp_sink"; }
sink_pid=$sink_PID
trap 'kill "$sink_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
read -r port <&"${sink[0]}"

/usr/bin/python3 - "$bin" "$work" "$port" <<'PY'
import os, statistics, subprocess, sys, time

binary, work, port = sys.argv[1], sys.argv[2], sys.argv[3]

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
    "-OPENEML 64 MB with LF line ends (send)": base + ["-SERVER", "127.0.0.1", "-PORT", port,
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
