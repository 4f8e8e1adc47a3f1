#!/usr/bin/env bash
# Round trips to a server 25 ms away (bench/smtp_sink.cpp holding every reply back): a
# small message, one message to 50 recipients and -SPLIT with 50 copies, sent to a server
# that offers neither PIPELINING nor CHUNKING (lock-step), one that offers PIPELINING, and
# one that offers both. Prints the median wall time of a few runs of each and the round
# trips the sink counted (the greeting's and EHLO's included, QUIT's not).
# Usage: bench/round_trips.sh [path-to-tarvelsend]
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
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 - "$bin" "$build/smtp_sink" "$work" <<'PY'
import os, statistics, subprocess, sys, time

binary, sink, work = sys.argv[1], sys.argv[2], sys.argv[3]
DELAY_MS, RUNS = 25, 5
recipients = ",".join(f"r{i}@example.com" for i in range(1, 51))
CASES = [("small message", ["-TO", "r1@example.com"]),
         ("50 recipients", ["-TO", recipients]),
         ("-SPLIT, 50 copies", ["-TO", recipients, "-SPLIT"])]
SERVERS = [("lock-step", {}),
           ("PIPELINING", {"SMTP_SINK_PIPELINING": "1"}),
           ("PIPELINING+CHUNKING", {"SMTP_SINK_PIPELINING": "1", "SMTP_SINK_CHUNKING": "1"})]


def round_trips(log, seen):
    """The sink's count for the connection that just ended (it writes it on closing)."""
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        with open(log) as f:
            lines = [l for l in f if l.startswith("round trips: ")]
        if len(lines) > seen:
            return int(lines[seen].split()[-1])
        time.sleep(0.01)
    raise SystemExit("smtp_sink wrote no round-trip count")


print(f"reply delay {DELAY_MS} ms, median of {RUNS} runs")
print(f"{'case':<20} {'server':<22} {'seconds':>8} {'round trips':>12}")
for server, extra in SERVERS:
    log = os.path.join(work, f"sink-{len(extra)}.log")
    env = dict(os.environ, SMTP_SINK_REPLY_DELAY_MS=str(DELAY_MS), **extra)
    with open(log, "w") as err:
        proc = subprocess.Popen([sink], stdout=subprocess.PIPE, stderr=err, env=env, text=True)
    try:
        port = proc.stdout.readline().strip()
        seen = 0
        for name, args in CASES:
            times, trips = [], []
            for _ in range(RUNS):
                cmd = [binary, "-SERVER", "127.0.0.1", "-PORT", port, "-FROM", "bench@example.com",
                       "-SUBJECT", "bench", "-BODY", "A short note.", "-Q", *args]
                t = time.perf_counter()
                subprocess.run(cmd, stdout=subprocess.DEVNULL, check=True)
                times.append(time.perf_counter() - t)
                trips.append(round_trips(log, seen))
                seen += 1
            print(f"{name:<20} {server:<22} {statistics.median(times):8.3f} {statistics.median(trips):12.0f}")
    finally:
        proc.terminate()
        proc.wait()
PY
