#!/usr/bin/env bash
# Starts the built tool as a user would, in a real window under Xvfb of its
# own, for the cases of one file of cases/, each in a fresh folder, and
# checks its exit code and the log it leaves; some cases with the simulated
# device beside it. Both use the real ports, 31461 and 31462.
#
# Where the machine allows it (as root, or with unprivileged user
# namespaces), the file runs in a network namespace of its own, with only a
# loopback: no program outside can hold the ports, and the files run side by
# side. Its X sockets are its own too: Xvfb -displayfd takes the first
# display whose socket it can bind, and in a namespace of its own that is
# always :0, whose socket file would replace that of any other :0. Elsewhere
# the files take turns under a lock on this machine, and a port that
# another program holds fails the file with a message naming it.
#
# Usage: RealWindow.sh CASE-FILE TOOL SIMDEVICE PORT-PROBE
set -u
self=$(realpath "${BASH_SOURCE[0]}")
lock=/tmp/zq-real-ports.lock

# Run as root of the new namespaces.
set_up_namespaces() {
  ip link set lo up && mkdir -p -m 1777 /tmp/.X11-unix &&
    mount -t tmpfs -o mode=1777 zq-x11-sockets /tmp/.X11-unix
}

case ${1:-} in
  --can-set-up)
    set_up_namespaces
    exit
    ;;
  --set-up)
    # A user who is not root goes on as themselves, in a user namespace of
    # its own that maps only them.
    ids=$2
    shift 2
    set_up_namespaces || exit 1
    if [ "$ids" = root ]; then
      exec "$self" --network=private "$@"
    fi
    exec unshare --map-user="${ids%:*}" --map-group="${ids#*:}" "$self" --network=private "$@"
    ;;
  --network=private)
    echo "In network and mount namespaces of its own: the real ports are this file's alone."
    network=private
    shift
    ;;
  --network=shared)
    network=shared
    shift
    ;;
  *)
    if [ "$(id -u)" = 0 ]; then
      enter=(unshare --net --mount)
      ids=root
    else
      enter=(unshare --map-root-user --net --mount)
      ids=$(id -u):$(id -g)
    fi
    if "${enter[@]}" "$self" --can-set-up 2>/dev/null; then
      exec "${enter[@]}" "$self" --set-up "$ids" "$@"
    fi
    echo "No network namespace of its own here: the cases take turns for the real ports ($lock)."
    # -o: the programs that the cases start do not hold the lock.
    exec flock -o "$lock" "$self" --network=shared "$@"
    ;;
esac

cases=$(realpath "$1")
tool=$(realpath "$2")
device=$(realpath "$3")
probe=$(realpath "$4")

# The tool listens on 31462 and the device on 31461: held by another
# program, every case would only wait and fail without saying why.
if ! held=$("$probe" 31461 31462); then
  sed 's/^/FAILED: /' <<<"$held"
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
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 600); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$work/display" ]; then
  # Every case would fail on a display that is not there: say why once.
  echo "FAILED: Xvfb gave no display; its output:"
  cat "$work/xvfb.log"
  exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR="$work"
# The toolkit keeps its settings here: the file dialog opens in the folder
# that any program's dialog visited last, which must be none of another run.
export XDG_CONFIG_HOME=$work/config
demo_key="0x01234567,0x89ABCDEF,0xFEDCBA98"
title="ZQ Update Tool for Media Converter"

here=$(dirname "$self")
source "$here/RealWindowLib.sh"
source "$cases"

echo "$pass passed, $fail failed"
[ "$fail" = 0 ] || say_held_ports
[ "$fail" = 0 ]
