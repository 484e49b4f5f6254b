# A real-window case, sourced by RealWindow.sh.

# A close by the time-out that cannot save (a folder in the way) shows
#   the error, and the time-out fires once more on the next tick, the
#   first box still open; then it is off and the window stays. With the
#   folder gone, a signal's close saves both lines and ends the program,
#   the boxes with it.
d=$work/timeout-again
mkdir -p "$d/output.txt"
start_tool "$d" "$demo_key" /t03
failed_saves=$(failed_saves_of "$d" 2)
check "failed save: both fires said on stderr (got $failed_saves)" "$([ "$failed_saves" = 2 ]; echo $?)"
check "failed save: the window stays, both boxes open" "$(wait_windows "$d" 3 "$title"; echo $?)"
rmdir "$d/output.txt"
kill -s TERM "$(cat "$d/pid")"
rc=$(wait_rc "$d" 60)
end_tool "$d"
check "failed save: a signal then ends it (exit code $rc)" "$([ "$rc" = 0 ]; echo $?)"
failed_saves=$(grep -c '^zq-update-tool: Cannot create file' "$d/stderr")
check "failed save: no error beyond the two fires (got $failed_saves)" \
  "$([ "$failed_saves" = 2 ]; echo $?)"
check_log "failed save" "$d" 'Release Ok\r\ntimeout\r\ntimeout\r\n'
