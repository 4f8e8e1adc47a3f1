#!/usr/bin/env bash
# Prints one table comparing tarvelsend with curl, msmtp, s-nail and swaks: a small
# message and a 20 MB attachment (plain and over STARTTLS), wall time and peak memory.
# Installs the other tools with apt-get when they are missing.
# The sink is bench/smtp_sink.cpp, built here in build/bench.
# Usage: bench/compare.sh [path-to-tarvelsend]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

# swaks needs the Perl TLS binding for its STARTTLS rows; GNU time reads peak memory.
peers=(curl msmtp s-nail swaks libnet-ssleay-perl time)
missing=()
for p in "${peers[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}" >&2
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

build="$root/build/bench"
bin="${1:-}"
targets=(smtp_sink)
if [ -z "$bin" ]; then
  targets+=(tarvelsend)
  bin="$build/tarvelsend"
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARVELSEND_TESTS=OFF \
  -DTARVELSEND_BENCH_SINK=ON >/dev/null
cmake --build "$build" -j2 --target "${targets[@]}" >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$root/bench/compare.py" "$bin" "$build/smtp_sink" "$work"
