# A real-window case, sourced by RealWindow.sh.

# A second copy cannot bind the port: it shows the error, opens no
#    window, writes no log and ends with 0; the first goes on (its window
#    still shows) until a signal ends it.
first=$work/first
second=$work/second
start_tool "$first" "$demo_key"
window_of "$first" >/dev/null
expect_port_held "$second"
start_tool "$second" "$demo_key" /v
dismiss_error_box "$second" "second copy" "Could not bind UDP port 31462"
rc=$(wait_rc "$second" 60)
check "second copy exit code 0 (got $rc)" "$([ "$rc" = 0 ]; echo $?)"
check "second copy writes no log" "$([ ! -e "$second/output.txt" ]; echo $?)"
check "first copy goes on" "$(wait_windows "$first" 1; echo $?)"
kill -s TERM "$(cat "$first/pid")"
rc=$(wait_rc "$first" 60)
check "first copy ends by the signal (got $rc)" "$([ "$rc" = 0 ]; echo $?)"
check_log "first copy" "$first" 'Release Ok\r\n'
