# A real-window case, sourced by RealWindow.sh.

# A signal that would end the program closes the window as the user does:
#    the log is saved and the exit code is 0.
for signal in INT TERM HUP; do
  d=$work/signal-$signal
  start_tool "$d" "$demo_key" /v
  window_of "$d" >/dev/null
  kill -s "$signal" "$(cat "$d/pid")"
  rc=$(wait_rc "$d" 60)
  check "SIG$signal: exit code 0 (got $rc)" "$([ "$rc" = 0 ]; echo $?)"
  check_log "SIG$signal" "$d" 'Release Ok\r\nVersion ARM:  1.73.0  SVN: 11\r\n'
done
