# A real-window case, sourced by RealWindow.sh.

# Another program holds both real ports, as the tool and the device of
#   scripts/run.sh do beside the suite: here, in this file's namespace, the
#   device and a tool of this case. A file of cases then runs in a
#   namespace of its own and passes, and leaves this display's socket in
#   place. Where no namespace can be had (here: an unshare that the system
#   refuses), the file fails, naming each held port: from the probe before
#   the cases, or, when a port is taken after the probe (here: no probe),
#   from the bind error of the device or the tool.
if [ "$network" = private ]; then
  holder=$work/holder
  start_device "$holder"
  start_tool "$holder" "$demo_key"
  window_of "$holder" >/dev/null
  mkdir -p "$work/refused"
  printf '#!/bin/sh\necho "unshare: unshare failed: Operation not permitted" >&2\nexit 1\n' \
    >"$work/refused/unshare"
  chmod +x "$work/refused/unshare"
  # Runs the cases of the file $2 with the probe $3 and PATH $4, its output
  # into $work/$1 and its exit code after it.
  run_file() {  # name, case file, probe, PATH
    PATH=$4 "$here/RealWindow.sh" "$here/cases/$2" "$tool" "$device" "$3" >"$work/$1" 2>&1
    echo $?
  }

  rc=$(run_file own-namespace update.sh "$probe" "$PATH")
  check "ports held: a file in a namespace of its own passes (exit code $rc)" \
    "$([ "$rc" = 0 ] && grep -q '^ok: update: the device got 458 records' "$work/own-namespace"; echo $?)"
  check "ports held: this display's socket stays" "$([ -S "/tmp/.X11-unix/X${DISPLAY#:}" ]; echo $?)"

  rc=$(run_file probed update.sh "$probe" "$work/refused:$PATH")
  check "ports held, no namespace: the probe names both ports (exit code $rc)" \
    "$([ "$rc" = 1 ] && grep -q '^No network namespace of its own here' "$work/probed" &&
      grep -q '^FAILED: UDP port 31461 is held by another program' "$work/probed" &&
      grep -q '^FAILED: UDP port 31462 is held by another program' "$work/probed"; echo $?)"

  rc=$(run_file device-port update.sh "$(type -P true)" "$work/refused:$PATH")
  check "ports held, no namespace, no probe: the device's port is named (exit code $rc)" \
    "$([ "$rc" = 1 ] && grep -q '^FAILED: UDP port 31461 is held by another program (zq-simdevice: bind 127.0.0.1: ' "$work/device-port"; echo $?)"

  # The files take turns: one waits while another holds the lock.
  rc=$(flock -w 60 "$lock" timeout 3 env PATH="$work/refused:$PATH" "$here/RealWindow.sh" \
    "$here/cases/signals.sh" "$tool" "$device" "$probe" >"$work/waiting" 2>&1; echo $?)
  check "no namespace: a file waits while another holds $lock (exit code $rc)" \
    "$([ "$rc" = 124 ] && ! grep -q -e '^ok: ' -e '^FAILED: ' "$work/waiting"; echo $?)"

  stop_device "$holder"
  rc=$(run_file tool-port signals.sh "$(type -P true)" "$work/refused:$PATH")
  check "tool's port held, no namespace, no probe: the tool's port is named (exit code $rc)" \
    "$([ "$rc" = 1 ] && grep -q '^FAILED: UDP port 31462 is held by another program (zq-update-tool: Could not bind UDP port 31462' "$work/tool-port" &&
      ! grep -q '31461' "$work/tool-port"; echo $?)"
  for run in own-namespace probed device-port waiting tool-port; do sed "s/^/  $run: /" "$work/$run"; done

  kill -s TERM "$(cat "$holder/pid")"
  rc=$(wait_rc "$holder" 60)
  end_tool "$holder"
  check "ports held: the holding tool ends by the signal (got $rc)" "$([ "$rc" = 0 ]; echo $?)"
elif unshare --net true 2>/dev/null || unshare --map-root-user --net true 2>/dev/null; then
  check "ports held: this machine has namespaces, but the file did not get one" 1
else
  echo "skipped: ports held: no namespace of its own here, where the ports could be held"
fi
