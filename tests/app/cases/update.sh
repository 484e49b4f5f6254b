# A real-window case, sourced by RealWindow.sh.

# A whole update on the real ports, clicked as a user would: the device
#    gets every record of the built-in image once, and the log file holds
#    the success lines before the time-out's. The update takes seconds; the
#    time-out leaves it a minute, which a sanitized build on a loaded
#    machine needs a good part of.
d=$work/update
start_device "$d"
start_tool "$d" "$demo_key" /i127.0.0.1 /m0A1B2C /t60
click_update "$d"
rc=$(wait_rc "$d" 150)
stop_device "$d"
check "update: exit code 0 (got $rc)" "$([ "$rc" = 0 ]; echo $?)"
check_log "update" "$d" \
  'Release Ok\r\nconnecting...\r\nconnection established\r\nFirmware transfered\r\nupdate finished\r\ntimeout\r\n'
first_sends=$(grep -c '^record pn [0-9]* ac [0-9]* sends 1' "$d/device")
check "update: the device got 458 records, each once (got $first_sends)" \
  "$(grep -q '^zq-simdevice: 458 records received' "$d/device" && [ "$first_sends" = 458 ]; echo $?)"
