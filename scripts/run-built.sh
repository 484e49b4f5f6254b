#!/usr/bin/env bash
# Starts the built tool in the current folder, where its log output.txt
# lands, with the simulated device beside it on 127.0.0.1; scripts/run.sh
# builds both programs and then runs this. Without a display the window is
# on Xvfb, served over VNC to this machine only, with a password made for
# this start that only this script's output shows.
#
# Usage: run-built.sh TOOL SIMDEVICE DEVICE-LOG
set -euo pipefail
tool=$1
device_program=$2
device_log=$3

# The demo's key words; both sides must hold the same three.
export ZQ_FIXED_KEY_WORDS=${ZQ_FIXED_KEY_WORDS:-0x01234567,0x89ABCDEF,0xFEDCBA98}

# Only this user can enter it (mktemp -d makes it 0700): the display number,
# its cookie, the VNC server's output and, until the server has read it,
# its password.
private=$(mktemp -d)

# Ctrl+C and a closing terminal reach only the tool in the foreground, which
# closes its window and saves its log: the device, the display server and
# the VNC server run in sessions of their own (a background job's ignored
# SIGINT would not do, the device installs its own handling). They are
# stopped when the tool has ended. A script's background job leads no
# process group, so setsid execs the program in place and $! is the one to
# stop.
setsid "$device_program" --verbose >"$device_log" 2>&1 &
device=$!
xvfb=
vnc=
# Stops the programs of these process ids with SIGTERM, and with SIGKILL
# any that has not ended within 2 s: x11vnc, its display going away at the
# same time, can hang in its own handler.
stop() {
  local pid state left=
  [ $# -gt 0 ] || return 0
  kill "$@" 2>/dev/null || true
  for _ in $(seq 20); do
    left=
    for pid in "$@"; do
      # Ended but not yet waited for: a zombie, state Z.
      read -r _ _ state _ 2>/dev/null <"/proc/$pid/stat" || continue
      [ "$state" = Z ] || left+=" $pid"
    done
    [ -n "$left" ] || break
    sleep 0.1
  done
  if [ -n "$left" ]; then kill -KILL $left 2>/dev/null || true; fi
  wait "$@" 2>/dev/null || true
}
# The VNC server first, while its display is still there.
trap 'stop $vnc; stop $device $xvfb; rm -rf "$private"' EXIT
# This script waits for the tool to have saved its log before it stops the
# rest, whatever signal came.
trap : HUP INT TERM

# Starts x11vnc on $DISPLAY, listening on the loopback interface only, and
# prints how to reach it. The password goes to the server in a file that
# only this user can read and that the server deletes once read: never on
# a command line, where ps would show it. VNC takes 8 characters at most;
# these are 40 random bits, from letters and digits that read unmistakably.
serve_over_vnc() {
  local alphabet=23456789abcdefghijkmnpqrstuvwxyz password= byte port=
  for byte in $(od -An -tu1 -N8 /dev/urandom); do password+=${alphabet:byte%32:1}; done
  (umask 077 && printf '%s\n' "$password" >"$private/passwd")
  # There before the server opens it, so that the first look finds a file.
  : >"$private/vnc.out"
  setsid x11vnc -display "$DISPLAY" -localhost -passwdfile "rm:$private/passwd" -autoport 5900 \
    -forever -shared -norc -noremote </dev/null >"$private/vnc.out" 2>"$private/vnc.log" &
  vnc=$!
  # It prints PORT=n once it listens.
  for _ in $(seq 100); do
    port=$(sed -n 's/^PORT=\([0-9][0-9]*\)$/\1/p' "$private/vnc.out")
    [ -n "$port" ] && break
    kill -0 "$vnc" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$port" ]; then
    echo "No display found, and x11vnc did not start:" >&2
    tail -n 5 "$private/vnc.log" >&2
    exit 1
  fi
  cat <<EOF
No display found: the window is on Xvfb display $DISPLAY, served over VNC to this machine only.
  VNC port:     $port
  VNC password: $password (made for this start)
Connect a VNC viewer on this machine to localhost:$port. From another machine, run
  ssh -L $port:localhost:$port USER@THIS-MACHINE
there, then connect its viewer to localhost:$port. (A viewer that reads host:N as
display N takes localhost::$port.) Stop the tool here with Ctrl+C (its log is saved).
EOF
}

words=(/i127.0.0.1 /m0A1B2C /v)
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  # Xvfb would let every local program in, to drive the window past the
  # password: it takes only those that show its cookie, which only this
  # user can read. The server reads the file's cookie whatever the display
  # it is written for; the clients need it for the display it takes.
  export XAUTHORITY=$private/Xauthority
  # Made here, so that xauth does not remark on a file it has to create.
  (umask 077 && : >"$XAUTHORITY")
  cookie=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')
  echo "add :0 . $cookie" | xauth -q source -
  # A session of its own, so that a closing terminal does not reset the
  # display under the tool while the tool saves its log.
  setsid Xvfb -displayfd 3 -nolisten tcp -auth "$XAUTHORITY" 3>"$private/display" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 50); do [ -s "$private/display" ] && break; sleep 0.1; done
  if [ ! -s "$private/display" ]; then
    echo "No display found, and Xvfb did not start." >&2
    exit 1
  fi
  export DISPLAY=":$(head -n1 "$private/display")"
  echo "add $DISPLAY . $cookie" | xauth -q source -
  serve_over_vnc
fi
echo "The simulated device writes what it receives to $device_log."
echo "The tool's log is saved to $PWD/output.txt when its window closes."
"$tool" "${words[@]}"
