#!/bin/bash
# What the meter costs the whole desktop, against pavumeter, in one run.
#
# A private PulseAudio server (its own runtime folder) plays a 1 kHz tone
# into a null sink whose monitor is the default source; an Xvfb display
# shows the windows. One program at a time meters that source for the span
# (30 s unless told), between spans with no meter at all; for each program
# the script prints its own CPU, the extra CPU of the sound server and of
# the X server over the spans without a meter, their sum, and the sound
# server's wake-ups per second.
#
#   bench/pulse/compare_with_pavumeter.sh [Sonorelle executable] [seconds]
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
python3 - "$Work/tone.raw" $((Span * 4 + 60)) <<'PY'
import math, struct, sys
frames = 44100 * int(sys.argv[2])
period = [int(round(16384 * math.sin(2 * math.pi * 1000 * i / 44100))) for i in range(441)]
one = b"".join(struct.pack("<hh", s, s) for s in period)
with open(sys.argv[1], "wb") as f:
    f.write(one * (frames // 441))
PY
pacat --playback --raw --format=s16le --rate=44100 --channels=2 --device=nullsink \
  "$Work/tone.raw" &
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

# measure LABEL [PID]: CPU of the server, X and the program over the span.
measure() {
  local Label=$1 Pid=${2:-}
  local S0 X0 P0=0 W0 S1 X1 P1=0 W1 T0 T1
  S0=$(cpu_ns "$Server"); X0=$(cpu_ns "$X"); W0=$(switches "$Server")
  [ -n "$Pid" ] && P0=$(cpu_ns "$Pid")
  T0=$(date +%s%N)
  sleep "$Span"
  S1=$(cpu_ns "$Server"); X1=$(cpu_ns "$X"); W1=$(switches "$Server")
  [ -n "$Pid" ] && P1=$(cpu_ns "$Pid")
  T1=$(date +%s%N)
  echo "$Label $((T1 - T0)) $((S1 - S0)) $((X1 - X0)) $((P1 - P0)) $((W1 - W0))" >> "$Work/figures"
}

run_program() {
  local Label=$1
  shift
  "$@" > "$Work/$Label.log" 2>&1 &
  local Pid=$!
  Pids+=("$Pid")
  sleep "$Settle"
  kill -0 "$Pid" || { echo "$Label did not start; see its log:"; cat "$Work/$Label.log"; exit 1; }
  measure "$Label" "$Pid"
  kill "$Pid"
  wait "$Pid" 2> /dev/null || true
  sleep 1
}

# The program runs from a folder of its own, where it keeps its preferences.
mkdir "$Work/sonorelle"
cp "$App" "$Work/sonorelle/Sonorelle"

measure idle
run_program Sonorelle env QT_QPA_PLATFORM=xcb "$Work/sonorelle/Sonorelle"
measure idle
run_program pavumeter pavumeter --record
measure idle

python3 - "$Work/figures" "$Span" <<'PY'
import sys
rows = [line.split() for line in open(sys.argv[1])]
idle = [r for r in rows if r[0] == "idle"]
def pct(ns, span_ns):
    return 100.0 * ns / span_ns
base_server = sum(pct(int(r[2]), int(r[1])) for r in idle) / len(idle)
base_x = sum(pct(int(r[3]), int(r[1])) for r in idle) / len(idle)
base_wake = sum(int(r[5]) / (int(r[1]) / 1e9) for r in idle) / len(idle)
print(f"span {sys.argv[2]} s per program; without a meter: server {base_server:.3f} %, "
      f"X {base_x:.3f} %, server wake-ups {base_wake:.1f}/s")
print(f"{'program':<10} {'own %':>8} {'server +%':>10} {'X +%':>8} {'total %':>9} {'server wake-ups/s':>18}")
totals = {}
for r in rows:
    if r[0] == "idle":
        continue
    span = int(r[1])
    own = pct(int(r[4]), span)
    server = pct(int(r[2]), span) - base_server
    x = pct(int(r[3]), span) - base_x
    total = own + server + x
    totals[r[0]] = total
    print(f"{r[0]:<10} {own:8.3f} {server:10.3f} {x:8.3f} {total:9.3f} {int(r[5]) / (span / 1e9):18.1f}")
if "Sonorelle" in totals and totals.get("pavumeter"):
    print(f"Sonorelle / pavumeter: {totals['Sonorelle'] / totals['pavumeter']:.2f}")
PY
