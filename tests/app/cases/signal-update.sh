# A real-window case, sourced by RealWindow.sh.

# The same in the middle of an update, while the first record waits
#    18.9 s for a device that never answers: the transfer stops at once, and
#    what it logs on its way out is not in the file.
d=$work/signal-update
start_device "$d" --silent
start_tool "$d" "$demo_key" /i127.0.0.1 /m0A1B2C
click_update "$d"
for _ in $(seq 300); do grep -q '^record pn 0 ' "$d/device" && break; sleep 0.1; done
sent_at=$(date +%s%N)
kill -s TERM "$(cat "$d/pid")"
rc=$(wait_rc "$d" 60)
ended_ms=$((($(date +%s%N) - sent_at) / 1000000))
stop_device "$d"
check "SIGTERM during an update: exit code 0 (got $rc)" "$([ "$rc" = 0 ]; echo $?)"
check "SIGTERM during an update: ends well before the wait (after $ended_ms ms)" \
  "$([ "$ended_ms" -lt 10000 ]; echo $?)"
check_log "SIGTERM during an update" "$d" 'Release Ok\r\nconnecting...\r\n'
check "SIGTERM during an update: one record sent" \
  "$(grep -q '^zq-simdevice: 1 records received' "$d/device"; echo $?)"
