# A real-window case, sourced by RealWindow.sh.

# A whole update on the real ports, clicked as a user would: the device
#    gets every record of the built-in image once, and the log file holds
#    the success lines. "send file" (shown with /f) opens its dialog only
#    once the update has ended, so the case waits for that dialog rather
#    than for a fixed time-out, and a signal then closes the window. The
#    update takes seconds; the wait leaves it two minutes, which a
#    sanitized build on a loaded machine needs a good part of.
d=$work/update
start_device "$d"
start_tool "$d" "$demo_key" /i127.0.0.1 /m0A1B2C /f
click_update "$d"
check "update: the command ends" "$(open_file_dialog "$d" 240; echo $?)"
term_ends_it "$d" "update" \
  'Release Ok\r\nconnecting...\r\nconnection established\r\nFirmware transfered\r\nupdate finished\r\n'
stop_device "$d"
first_sends=$(grep -c '^record pn [0-9]* ac [0-9]* sends 1' "$d/device")
check "update: the device got 458 records, each once (got $first_sends)" \
  "$(grep -q '^zq-simdevice: 458 records received' "$d/device" && [ "$first_sends" = 458 ]; echo $?)"
