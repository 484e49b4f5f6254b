#!/usr/bin/env bash
# Starts the built tool as a user would, in a real window under Xvfb of its
# own, for the cases of one file of cases/, each in a fresh folder, and
# checks its exit code and the log it leaves; some cases with the simulated
# device beside it. Both use the real ports.
#
# Usage: RealWindow.sh CASE-FILE TOOL SIMDEVICE PORT-PROBE
set -u
cases=$(realpath "$1")
tool=$(realpath "$2")
device=$(realpath "$3")
probe=$(realpath "$4")

# The tool listens on 31462 and the device on 31461: held by another
# program, every case would only wait and fail without saying why.
if ! held=$("$probe" 31461 31462); then
  echo "FAILED: $held"
  echo "Stop that program, or run this test on a machine where both ports are free."
  exit 1
fi

pass=0
fail=0
work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  # A device that a failed case left running.
  [ -f "$work/devices" ] && xargs -r kill 2>/dev/null <"$work/devices"
  rm -rf "$work"
}
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR="$work"
# The toolkit keeps its settings here: the file dialog opens in the folder
# that any program's dialog visited last, which must be none of another run.
export XDG_CONFIG_HOME=$work/config
demo_key="0x01234567,0x89ABCDEF,0xFEDCBA98"
title="ZQ Update Tool for Media Converter"

here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
source "$here/RealWindowLib.sh"
source "$cases"

echo "$pass passed, $fail failed"
[ "$fail" = 0 ]
