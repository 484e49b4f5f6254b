#!/usr/bin/env bash
# Runs a test program on the xcb platform in an Xvfb of its own, so that
# the toolkit takes the platform theme that the environment names (say
# XDG_CURRENT_DESKTOP=GNOME, whose theme looks up file icons by content)
# rather than the offscreen platform's, which looks up nothing.
#
# Usage: UnderXvfb.sh PROGRAM [ARGUMENT...]
set -u
work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 600); do [ -s "$work/display" ] && break; sleep 0.1; done
if [ ! -s "$work/display" ]; then
  echo "Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR="$work"
# The file dialog opens in the folder that any program's dialog visited
# last: none of another run.
export XDG_CONFIG_HOME="$work/config"
"$@"
