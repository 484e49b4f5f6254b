# A real-window case, sourced by RealWindow.sh.

# A stderr that takes nothing from the start (a FIFO filled to the brim
#   whose reader never reads), with a warning of the toolkit's at start (a
#   runtime folder with the wrong permissions): the window shows, and a
#   SIGTERM ends the tool within a second, exit code 0, the log saved. With
#   the save failing (a folder in the way), the signal's error and the log
#   go to that stderr and are dropped: the end still comes within two
#   seconds, exit code 0.
streams=full
for save in saved fails; do
  d=$work/stderr-full-$save
  mkdir -p "$d/runtime"
  chmod 755 "$d/runtime"
  [ "$save" = fails ] && mkdir -p "$d/output.txt"
  (
    export XDG_RUNTIME_DIR=$d/runtime
    start_tool "$d" "$demo_key" /v
  )
  check "full stderr, log $save: the window shows" "$([ -n "$(window_of "$d")" ]; echo $?)"
  if [ "$save" = saved ]; then limit_ms=1500; else limit_ms=2500; fi
  signal_ends_it "$d" "full stderr, log $save" TERM "$limit_ms"
  if [ "$save" = saved ]; then
    check_log "full stderr" "$d" 'Release Ok\r\nVersion ARM:  1.73.0  SVN: 11\r\n'
  else
    check "full stderr, log fails: the folder stays" "$([ -d "$d/output.txt" ]; echo $?)"
  fi
  kill "$(cat "$d/reader.pid")" 2>/dev/null
done
streams=file
