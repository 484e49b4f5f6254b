#!/usr/bin/env bash
# Installs what is missing, builds, and starts the tool with a simulated
# device beside it on this machine (127.0.0.1), so one click on
# "update Firmware" runs a whole update without hardware. The tool's log,
# output.txt, lands in the folder the script was started from; the device's
# own lines go to a file, so that the terminal shows only the tool's.
set -euo pipefail
here=$PWD
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target zq-update-tool zq-simdevice

# The demo's key words; both sides must hold the same three.
export ZQ_FIXED_KEY_WORDS=${ZQ_FIXED_KEY_WORDS:-0x01234567,0x89ABCDEF,0xFEDCBA98}

# Ctrl+C and a closing terminal reach only the tool in the foreground, which
# closes its window and saves its log: the device and the display server run
# in sessions of their own (a background job's ignored SIGINT would not do,
# the device installs its own handling). They are stopped when the tool has
# ended. A script's background job leads no process group, so setsid
# execs the program in place and $! is the one to stop.
device_log=$root/build/zq-simdevice.log
setsid build/tests/simdevice/zq-simdevice --verbose >"$device_log" 2>&1 &
device=$!
xvfb=
display_file=$(mktemp)
trap 'kill $device $xvfb 2>/dev/null; wait $device $xvfb 2>/dev/null; rm -f "$display_file"' EXIT
# This script waits for the tool to have saved its log before it stops the
# rest, whatever signal came.
trap : HUP INT TERM

words=(/i127.0.0.1 /m0A1B2C /v)
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  # A session of its own, so that a closing terminal does not reset the
  # display under the tool while the tool saves its log.
  setsid Xvfb -displayfd 3 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 50); do [ -s "$display_file" ] && break; sleep 0.1; done
  if [ ! -s "$display_file" ]; then
    echo "No display found, and Xvfb did not start." >&2
    exit 1
  fi
  export DISPLAY=":$(head -n1 "$display_file")"
  echo "No display found: the tool runs under Xvfb. The window is on display $DISPLAY; stop the tool with Ctrl+C (its log is saved)."
fi
echo "The simulated device writes what it receives to $device_log."
echo "The tool's log is saved to $here/output.txt when its window closes."
cd "$here"
"$root/build/app/zq-update-tool" "${words[@]}"
