#!/usr/bin/env bash
# Base64 of one 20 MB random file: ours against coreutils, and the cost of saving a
# message that carries it (wall time and peak memory).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build/bench}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARVELSEND_BENCH=ON -DTARVELSEND_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target tarvelsend encoders_bench >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
file="$work/random.bin"
head -c $((20 * 1024 * 1024)) /dev/urandom >"$file"
size_mb=20

# Wall-clock seconds of a command, best of three, from a warm page cache.
best_of_three() {
  local best=""
  for _ in 1 2 3; do
    local t
    t=$(/usr/bin/python3 - "$@" <<'PY'
import subprocess, sys, time
t = time.perf_counter()
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=True)
print(f"{time.perf_counter() - t:.4f}")
PY
)
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  echo "$best"
}

echo "== base64 of the same ${size_mb} MB random file"
cat "$file" >/dev/null
core=$(best_of_three base64 -w 76 "$file")
echo "coreutils base64 -w 76 (read + encode + write to /dev/null): ${core} s  ($(awk "BEGIN{printf \"%.0f\", $size_mb/$core}") MB/s)"
TARVELSEND_BENCH_FILE="$file" "$build/encoders_bench" --benchmark_filter=BM_Base64File \
  --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null | grep -E "BM_Base64File_(mean|min)" || true
eml="$work/out.eml"
ours=$(best_of_three "$build/tarvelsend" -Q -SAVEEML "$eml" -FROM a@example.org -TO b@example.org -BODY x -ATTACH "$file")
echo "tarvelsend -SAVEEML with the file attached (read + encode + write the whole message): ${ours} s  ($(awk "BEGIN{printf \"%.0f\", $size_mb/$ours}") MB/s)"

echo "== saving a message with the ${size_mb} MB attachment"
if /usr/bin/time -v true >/dev/null 2>&1; then
  /usr/bin/time -v "$build/tarvelsend" -Q -SAVEEML "$eml" -FROM a@example.org -TO b@example.org \
    -BODY x -ATTACH "$file" 2>"$work/time.txt" >/dev/null
  grep -E "Elapsed|Maximum resident" "$work/time.txt"
else
  /usr/bin/python3 - "$build/tarvelsend" "$eml" "$file" <<'PY'
import resource, subprocess, sys, time
t = time.perf_counter()
subprocess.run([sys.argv[1], "-Q", "-SAVEEML", sys.argv[2], "-FROM", "a@example.org",
                "-TO", "b@example.org", "-BODY", "x", "-ATTACH", sys.argv[3]], check=True)
wall = time.perf_counter() - t
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
print(f"Elapsed (wall clock): {wall:.3f} s")
print(f"Maximum resident set size (kbytes): {peak}")
PY
fi
file_kb=$(( $(stat -c %s "$file") / 1024 ))
enc_kb=$(( $(stat -c %s "$eml") / 1024 ))
echo "file: ${file_kb} KB, its encoding: ~${enc_kb} KB, together: $((file_kb + enc_kb)) KB (the floor for peak RSS above the program's own)"

echo "== encoder throughput"
"$build/encoders_bench" --benchmark_filter='BM_(Base64Lines|QuotedPrintable)' 2>/dev/null | grep -E "^BM_"
