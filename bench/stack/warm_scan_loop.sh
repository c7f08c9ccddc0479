#!/usr/bin/env bash
# Warm duplex scans in a loop through `lumora scan` over the emulated scanner,
# to catch a rare stall: every run is timed, and the traces of a run slower
# than SLOW_MS are kept with the calls that took a second or more.
#
#   bench/stack/warm_scan_loop.sh [RUNS]
#
# Environment: BIN (the built programs, default build/bin; copy them elsewhere
# first when you rebuild while the loop runs), OUT (results, default a new
# temporary folder), SHEETS (per run, default 3), SPEED (the emulator's device
# time scale, default 1), SLOW_MS (default 10000), TRACE (1: the driver's and
# the scanner library's trace on, the default; 0: off).
set -uo pipefail
cd "$(dirname "$0")/../.."

runs=${1:-300}
bin=$(realpath "${BIN:-build/bin}")
out=${OUT:-$(mktemp -d /tmp/warm-scan-loop.XXXXXX)}
sheets=${SHEETS:-3}
speed=${SPEED:-1}
slow_ms=${SLOW_MS:-10000}
trace=${TRACE:-1}
read -r -a scan_args <<<"${SCAN_ARGS:-}"
mkdir -p "$out"
export LUMORA_SYSROOT="$out/root"
lumora="$bin/lumora"
temp="$LUMORA_SYSROOT/drive_c/Windows/Temp"
pages="$out/pages"
mkdir -p "$pages"

"$lumora" install >"$out/install.log" 2>&1 || { echo "install failed, see $out/install.log"; exit 1; }
# Attach the scanner again at the chosen speed, as install attaches it.
"$lumora" emu detach >/dev/null 2>&1
for _ in $(seq 100); do "$lumora" emu state >/dev/null 2>&1 || break; sleep 0.1; done
"$bin/lumora-emu" attach 0 --background --quiet --event-block 264 --button-mode 4 --speed "$speed" \
  >>"$out/install.log" 2>&1 || { echo "attach failed"; exit 1; }

if [[ $trace == 1 ]]; then
  reg="$out/trace.reg"
  {
    echo "Windows Registry Editor Version 5.00"
    for owner in "{B7EA281C-B777-4BC6-B952-5D5011DDAAA6}=imgdrv" "{8A3B5E10-2C44-4D1B-9F0E-5130A0000001}=scanlib"; do
      echo
      echo "[HKEY_LOCAL_MACHINE\\Software\\Orvane\\Lumora\\Nuvaro\\${owner%%=*}]"
      echo '"LogEnabled"=dword:00000001'
      echo '"LogLevel"=dword:ffffffff'
      echo '"LogDestination"=dword:00000001'
      echo "\"LogFile\"=\"C:\\\\Windows\\\\Temp\\\\${owner##*=}.log\""
    done
  } >"$reg"
  "$bin/lumora-reg" import "$reg" || { echo "trace settings failed"; exit 1; }
fi

now_ms() { date +%s%3N; }
scan_once() {
  "$lumora" emu paper 0 "$sheets" >/dev/null 2>&1
  rm -f "$temp"/*.log "$pages"/*.bmp
  local t0 t1 rc
  t0=$(now_ms)
  (cd "$pages" && "$lumora" scan --source duplex "${scan_args[@]}" --batch=page%d.bmp) >"$out/last.out" 2>&1
  rc=$?
  t1=$(now_ms)
  echo "$((t1 - t0)) $rc $(ls "$pages" | wc -l)"
}

echo "warm-up: $(scan_once)"
printf 'run\tms\trc\tpages\n' >"$out/runs.tsv"
for n in $(seq "$runs"); do
  read -r ms rc count < <(scan_once)
  printf '%d\t%d\t%d\t%d\n' "$n" "$ms" "$rc" "$count" >>"$out/runs.tsv"
  if ((ms > slow_ms || rc != 0 || count != 2 * sheets)); then
    keep="$out/run-$n"
    mkdir -p "$keep"
    cp "$out/last.out" "$temp"/*.log "$keep/" 2>/dev/null
    "$lumora" emu state >"$keep/emu-state.txt" 2>&1
    echo "run $n: $ms ms, rc $rc, $count pages; traces in $keep"
    grep -a -h -E "Elapsed Time = [0-9]{4,} MS" "$keep"/*.log 2>/dev/null | sed 's/^ */  /' | head -20
  fi
  ((n % 25 == 0)) && echo "$n runs done"
done

awk -F'\t' 'NR > 1 {
    n++; s += $2; if ($2 > max) { max = $2; at = $1 } if (!min || $2 < min) min = $2
    if ($3 != 0) bad++
  }
  END { printf "runs %d, failed %d, min %d ms, mean %d ms, slowest %d ms (run %d)\n", n, bad, min, s / n, max, at }' \
  "$out/runs.tsv" | tee "$out/summary.txt"
"$lumora" emu detach >/dev/null 2>&1
echo "results in $out"
