# A real-window case, sourced by RealWindow.sh.

# A terminal stopped as by Ctrl+S (the pseudo-terminal of script, the
#   keys typed through its input), with a warning of the toolkit's at start
#   and the log's save failing (a folder in the way): the window shows, and
#   a SIGTERM still ends the tool within two seconds, exit code 0, its
#   error and log dropped.
d=$work/stopped-terminal
mkdir -p "$d/runtime" "$d/output.txt"
chmod 755 "$d/runtime"
mkfifo "$d/keys"
(
  cd "$d" || exit
  export ZQ_FIXED_KEY_WORDS=$demo_key XDG_RUNTIME_DIR=$d/runtime TOOL=$tool
  # The shell waits for a line typed after Ctrl+S, so that the terminal is
  # stopped before the tool writes.
  # shellcheck disable=SC2016
  script -q -e -c 'echo $$ >pid.typed; read -r _; exec "$TOOL" /v' /dev/null <keys >terminal 2>&1
  echo $? >rc
) &
exec 7>"$d/keys"
printf '\023go\n' >&7
for _ in $(seq 300); do [ -s "$d/pid.typed" ] && break; sleep 0.1; done
mv "$d/pid.typed" "$d/pid"
check "stopped terminal: the window shows" "$([ -n "$(window_of "$d")" ]; echo $?)"
pid=$(cat "$d/pid")
sent_at=$(date +%s%N)
kill -s TERM "$pid"
for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
ended_ms=$((($(date +%s%N) - sent_at) / 1000000))
kill -0 "$pid" 2>/dev/null && kill -KILL "$pid"
# Ctrl+Q, should script still be there (its end leaves no reader, and a
# write would end this shell).
(printf '\021' >&7) 2>/dev/null
exec 7>&-
rc=$(wait_rc "$d" 30)
check "stopped terminal: SIGTERM ends it (exit code $rc after $ended_ms ms)" \
  "$([ "$rc" = 0 ] && [ "$ended_ms" -lt 2500 ]; echo $?)"
check "stopped terminal: the folder stays" "$([ -d "$d/output.txt" ]; echo $?)"
