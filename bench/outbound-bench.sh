#!/bin/sh
# Times Kavri over outbound directories of growing size, so that work that
# grows faster than the directory shows as a growing time per entry.
# Usage: bench/outbound-bench.sh [build directory]   (default: build)
set -eu
cd "$(dirname "$0")/.."
kavri="$(pwd)/${1:-build}/kavri"
[ -x "$kavri" ] || { echo "no kavri binary at $kavri; build first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KAVRI_DRIVE_C="$work" TZ=UTC0

now_ms() { date +%s%3N; }

# Runs the command 5 times and prints the fastest run in milliseconds.
best_of_5() {
  best=""
  for _ in 1 2 3 4 5; do
    start=$(now_ms); "$@" >/dev/null 2>&1 || true; end=$(now_ms)
    t=$((end - start))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  echo "$best"
}

dests=""
for n in $(seq 1 25); do dests="$dests 1/$n"; done

printf '%8s %10s %10s %10s %10s\n' entries poll_ms send_ms hold_ms crash_ms
for entries in 1000 10000 50000; do
  rm -rf "$work/Outbound" "$work/FILES"
  mkdir -p "$work/Outbound" "$work/FILES"
  # Unrelated queue entries for other nets, as in a busy outbound.
  (cd "$work/Outbound" && seq 1 "$entries" | awk '{printf "%04X%04X.DLO\n", 2 + int($1 / 65536), $1 % 65536}' | xargs touch)
  for i in $(seq 1 30); do echo "file $i" > "$work/FILES/F$i.ZIP"; done
  # A 4 MiB flow file and packets to append and merge for each destination.
  head -c 4194304 /dev/zero | tr '\0' 'x' > "$work/big.lo"
  p=$(best_of_5 "$kavri" poll $dests)
  s=$(best_of_5 "$kavri" send 'C:\FILES\*.ZIP' $dests)
  h=$(best_of_5 "$kavri" hold $dests)
  for n in $(seq 1 25); do
    f=$(printf '0001%04X' "$n")
    cp "$work/big.lo" "$work/Outbound/$f.DLO"
  done
  c=$(best_of_5 "$kavri" crash $dests)
  printf '%8s %10s %10s %10s %10s\n' "$entries" "$p" "$s" "$h" "$c"
done
