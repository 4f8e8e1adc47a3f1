#!/usr/bin/env bash
# Peak resident memory of saving and of sending a message with a 2 GB attachment. The
# attachment is read and encoded block by block, so the peak should not depend on its size.
# A sparse file keeps the disk cost at zero; the encoder still reads all of its bytes.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build/bench}"
size_mb="${ATTACH_MB:-2048}"
limit_kb=$((16 * 1024))
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARVELSEND_TESTS=OFF \
  -DTARVELSEND_BENCH_SINK=ON >/dev/null
cmake --build "$build" -j2 --target tarvelsend smtp_sink >/dev/null
bin="$build/tarvelsend"

work="$(mktemp -d)"
sink_pid=""
cleanup() {
  if [ -n "$sink_pid" ]; then kill "$sink_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
file="$work/big.bin"
truncate -s "${size_mb}M" "$file"
printf 'not all zero' | dd of="$file" bs=1 seek=$((size_mb * 1024 * 1024 - 100)) conv=notrunc status=none

# Prints "<peak kB> <seconds>" of one run of the given command.
measure() {
  /usr/bin/python3 - "$@" <<'PY'
import resource, subprocess, sys, time
t = time.perf_counter()
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
wall = time.perf_counter() - t
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, f"{wall:.1f}")
PY
}

report() {
  local what="$1" kb="$2" secs="$3" verdict="ok"
  if [ "$kb" -gt "$limit_kb" ]; then verdict="OVER the ${limit_kb} kB goal"; fi
  echo "$what: peak resident ${kb} kB, ${secs} s  ($verdict)"
}

echo "== ${size_mb} MB attachment (sparse file)"
read -r kb secs < <(measure "$bin" -Q -SAVEEML /dev/null -FROM a@example.org -TO b@example.org \
  -BODY x -ATTACH "$file")
report "save to /dev/null" "$kb" "$secs"

# A local SMTP sink that accepts the message and throws the data away.
coproc sink { exec "$build/smtp_sink"; }
sink_pid=$sink_PID
read -r port <&"${sink[0]}"
read -r kb secs < <(measure "$bin" -Q -SERVER 127.0.0.1 -PORT "$port" \
  -FROM a@example.org -TO b@example.org -BODY x -ATTACH "$file")
report "send to a local SMTP sink" "$kb" "$secs"
