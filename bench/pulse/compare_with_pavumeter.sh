#!/bin/bash
# What the meter costs the whole desktop, against pavumeter, in one run.
#
# A private PulseAudio server (its own runtime folder) plays a 1 kHz tone
# into a null sink whose monitor is the default source; an Xvfb display
# shows the windows. One program at a time meters that source for the span
# (30 s unless told), with a span of no meter at all before and after each;
# for each program the script prints its own CPU, the extra CPU of the
# sound server and of the X server over the spans without a meter around
# it, their sum, and the wake-ups of the sound server and of the program.
#
# The machine's load drifts while the script runs: it measures in rounds
# (5 unless told), pavumeter first in every other round, and prints every
# round's figures, each program's medians and the median of the rounds'
# ratios.
#
#   bench/pulse/compare_with_pavumeter.sh [Sonorelle executable] [seconds] [rounds]
#
# Needs pulseaudio, pacat, pactl, Xvfb, python3 and pavumeter.
set -euo pipefail

# The tools, each with the Debian package that brings it; the test set-up
# installs none of the bench's own.
Missing=""
for Need in pulseaudio:pulseaudio pacat:pulseaudio-utils pactl:pulseaudio-utils Xvfb:xvfb \
  python3:python3 pavumeter:pavumeter; do
  Package=${Need#*:}
  if ! command -v "${Need%%:*}" > /dev/null && [[ " $Missing " != *" $Package "* ]]; then
    Missing+=" $Package"
  fi
done
if [ -n "$Missing" ]; then
  echo "missing tools; install them with:" >&2
  echo "  sudo apt-get install$Missing" >&2
  exit 1
fi

App=$(realpath "${1:-build/release/app/Sonorelle}")
Span=${2:-30}
Rounds=${3:-5}
# The spans without a meter: the server and X baselines are small and steady.
Quiet=10
Settle=3

Work=$(mktemp -d /tmp/sonorelle-bench-XXXXXX)
chmod 700 "$Work"
Pids=()
cleanup() {
  for Pid in "${Pids[@]}"; do kill "$Pid" 2>/dev/null || true; done
  for Pid in "${Pids[@]}"; do wait "$Pid" 2>/dev/null || true; done
  rm -rf "$Work"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR=$Work HOME=$Work PULSE_SERVER=unix:$Work/pulse/native
cat > "$Work/server.pa" <<PA
.fail
load-module module-null-sink sink_name=nullsink rate=44100 channels=2 sink_properties=device.description=TestSink
set-default-sink nullsink
set-default-source nullsink.monitor
load-module module-native-protocol-unix auth-anonymous=1
PA
pulseaudio -n -F "$Work/server.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
  --log-target=stderr 2> "$Work/server.log" &
Server=$!
Pids+=("$Server")
for _ in $(seq 100); do pactl info > /dev/null 2>&1 && break; sleep 0.1; done
pactl info > /dev/null

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3> "$Work/display" 2> "$Work/xvfb.log" &
X=$!
Pids+=("$X")
for _ in $(seq 100); do [ -s "$Work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$Work/display")

# A tone long enough for every span, at half scale.
python3 - "$Work/tone.raw" $(((Span + 2 * Quiet + 10) * 2 * Rounds + 60)) <<'PY'
import math, struct, sys
frames = 44100 * int(sys.argv[2])
period = [int(round(16384 * math.sin(2 * math.pi * 1000 * i / 44100))) for i in range(441)]
one = b"".join(struct.pack("<hh", s, s) for s in period)
with open(sys.argv[1], "wb") as f:
    f.write(one * (frames // 441))
PY
pacat --playback --raw --format=s16le --rate=44100 --channels=2 --device=nullsink \
  "$Work/tone.raw" 2> /dev/null &
Pids+=("$!")
sleep "$Settle"

# Nanoseconds of CPU and context switches of a process, over all its threads.
cpu_ns() {
  local Total=0 T
  for T in /proc/"$1"/task/*/schedstat; do
    read -r Ns _ < "$T" 2> /dev/null || continue
    Total=$((Total + Ns))
  done
  echo "$Total"
}
switches() {
  local Total=0 T
  for T in /proc/"$1"/task/*/status; do
    Total=$((Total + $(awk '/ctxt_switches/ {s += $2} END {print s + 0}' "$T" 2> /dev/null || echo 0)))
  done
  echo "$Total"
}

# measure LABEL SECONDS [PID]: CPU of the server, X and the program over the
# span, and the wake-ups of the server and of the program.
measure() {
  local Label=$1 Seconds=$2 Pid=${3:-}
  local S0 X0 P0=0 W0 Q0=0 S1 X1 P1=0 W1 Q1=0 T0 T1
  S0=$(cpu_ns "$Server"); X0=$(cpu_ns "$X"); W0=$(switches "$Server")
  [ -n "$Pid" ] && { P0=$(cpu_ns "$Pid"); Q0=$(switches "$Pid"); }
  T0=$(date +%s%N)
  sleep "$Seconds"
  S1=$(cpu_ns "$Server"); X1=$(cpu_ns "$X"); W1=$(switches "$Server")
  [ -n "$Pid" ] && { P1=$(cpu_ns "$Pid"); Q1=$(switches "$Pid"); }
  T1=$(date +%s%N)
  echo "$Round $Label $((T1 - T0)) $((S1 - S0)) $((X1 - X0)) $((P1 - P0)) $((W1 - W0)) $((Q1 - Q0))" \
    >> "$Work/figures"
}

run_program() {
  local Label=$1
  shift
  "$@" > "$Work/$Label.log" 2>&1 &
  local Pid=$!
  Pids+=("$Pid")
  sleep "$Settle"
  kill -0 "$Pid" || { echo "$Label did not start; see its log:"; cat "$Work/$Label.log"; exit 1; }
  measure "$Label" "$Span" "$Pid"
  kill "$Pid"
  wait "$Pid" 2> /dev/null || true
  sleep 1
}

# The program runs from a folder of its own, where it keeps its preferences.
mkdir "$Work/sonorelle"
cp "$App" "$Work/sonorelle/Sonorelle"

Round=0
measure idle "$Quiet"
for Round in $(seq "$Rounds"); do
  if [ $((Round % 2)) -eq 1 ]; then Order="Sonorelle pavumeter"; else Order="pavumeter Sonorelle"; fi
  for Program in $Order; do
    if [ "$Program" = Sonorelle ]; then
      run_program Sonorelle env QT_QPA_PLATFORM=xcb "$Work/sonorelle/Sonorelle"
    else
      run_program pavumeter pavumeter --record
    fi
    measure idle "$Quiet"
  done
done

python3 - "$Work/figures" "$Span" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
# Each program's span lies between two spans without a meter: its baseline
# is their mean.
def rate(row, column):
    return 100.0 * int(row[column]) / int(row[2])
def per_second(row, column):
    return int(row[column]) / (int(row[2]) / 1e9)
figures = {}
ratios = []
print(f"span {sys.argv[2]} s per program")
print(f"{'round':>5} {'program':<10} {'own %':>7} {'server +%':>10} {'X +%':>7} {'total %':>8} "
      f"{'server wake-ups/s':>18} {'own wake-ups/s':>15}")
for i, r in enumerate(rows):
    if r[1] == "idle":
        continue
    before, after = rows[i - 1], rows[i + 1]
    own = rate(r, 5)
    server = rate(r, 3) - (rate(before, 3) + rate(after, 3)) / 2
    x = rate(r, 4) - (rate(before, 4) + rate(after, 4)) / 2
    total = own + server + x
    line = (own, server, x, total, per_second(r, 6), per_second(r, 7))
    figures.setdefault(r[1], []).append(line)
    print(f"{r[0]:>5} {r[1]:<10} {own:7.3f} {server:10.3f} {x:7.3f} {total:8.3f} "
          f"{line[4]:18.1f} {line[5]:15.1f}")
idle = [r for r in rows if r[1] == "idle"]
print(f"without a meter (mean): server {statistics.mean(rate(r, 3) for r in idle):.3f} %, "
      f"X {statistics.mean(rate(r, 4) for r in idle):.3f} %, "
      f"server wake-ups {statistics.mean(per_second(r, 6) for r in idle):.1f}/s")
print("medians:")
for name, lines in figures.items():
    m = [statistics.median(column) for column in zip(*lines)]
    print(f"{'':>5} {name:<10} {m[0]:7.3f} {m[1]:10.3f} {m[2]:7.3f} {m[3]:8.3f} "
          f"{m[4]:18.1f} {m[5]:15.1f}")
ours, theirs = figures.get("Sonorelle", []), figures.get("pavumeter", [])
if ours and theirs and len(ours) == len(theirs):
    ratios = [a[3] / b[3] for a, b in zip(ours, theirs) if b[3] > 0]
    print("Sonorelle / pavumeter, by round: " + " ".join(f"{q:.2f}" for q in ratios))
    print(f"Sonorelle / pavumeter, median: {statistics.median(ratios):.2f}")
PY
