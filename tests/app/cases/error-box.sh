# A real-window case, sourced by RealWindow.sh.

# An update ended by an error, the error box then left open: the log
#    holds the verdict before the error shows, stderr the error. A quit
#    closes the box and ends the program at once.
d=$work/error-box-signal
start_tool "$d" "$demo_key" /ijunk.invalid /m0A1B2C
click_update "$d"
check "error box, SIGTERM: the error is shown" "$(wait_windows "$d" 2 "$title"; echo $?)"
check "error box, SIGTERM: and said on stderr" \
  "$(grep -qF 'zq-update-tool: Host "junk.invalid" not found' "$d/stderr"; echo $?)"
term_ends_it "$d" "error box, SIGTERM" 'Release Ok\r\nconnecting...\r\nUpdate failed\r\n'

# The same with the time-out: the box holds neither the countdown nor
#   the end of the program.
d=$work/error-box-timeout
started=$(date +%s%N)
start_tool "$d" "$demo_key" /ijunk.invalid /m0A1B2C /t08
click_update "$d"
check "error box, /t08: the error is shown" "$(wait_windows "$d" 2 "$title"; echo $?)"
rc=$(wait_rc "$d" 60)
elapsed_ms=$((($(date +%s%N) - started) / 1000000))
end_tool "$d"
check "error box, /t08: ends by itself (exit code $rc after $elapsed_ms ms)" \
  "$([ "$rc" = 0 ]; echo $?)"
check_log "error box, /t08" "$d" 'Release Ok\r\nconnecting...\r\nUpdate failed\r\ntimeout\r\n'
