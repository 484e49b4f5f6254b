# A real-window case, sourced by RealWindow.sh.

# A burst of two SIGINTs 1 ms apart: the first ends the tool, the
#   second changes nothing, also once the watch is gone.
for try in 1 2 3 4 5 6; do
  d=$work/burst-$try
  start_tool "$d" "$demo_key" /v
  window_of "$d" >/dev/null
  pid=$(cat "$d/pid")
  kill -s INT "$pid"
  sleep 0.001
  kill -s INT "$pid" 2>/dev/null
  rc=$(wait_rc "$d" 60)
  end_tool "$d"
  check "two SIGINTs, try $try: exit code 0 (got $rc)" "$([ "$rc" = 0 ]; echo $?)"
  check_log "two SIGINTs, try $try" "$d" 'Release Ok\r\nVersion ARM:  1.73.0  SVN: 11\r\n'
done
