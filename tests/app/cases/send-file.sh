# A real-window case, sourced by RealWindow.sh.

# A small image picked in the dialog is sent record by record, and the
#   command ends as a success before the dialog can open again.
d=$work/pick-image
mkdir -p "$d"
make_image "$d/small.bin"
start_for_send_file "$d"
check "picked image: the file dialog is shown" "$?"
pick_file "$d" "$d/small.bin"
check "picked image: the dialog opens again once the command has ended" \
  "$(wait_windows "$d" 1 && open_file_dialog "$d"; echo $?)"
term_ends_it "$d" "picked image" \
  'Release Ok\r\n572\r\nok\r\nconnection established\r\nApp transfered\r\n'
stop_device "$d"
check "picked image: the device got both records, each once" \
  "$(grep -q '^zq-simdevice: 2 records received' "$d/device" &&
    [ "$(grep -c '^record pn [01] ac [0-9]* sends 1' "$d/device")" = 2 ]; echo $?)"

# A cancel with a file typed in sends nothing.
d=$work/cancel-image
mkdir -p "$d"
make_image "$d/small.bin"
start_for_send_file "$d"
check "cancel: the file dialog is shown" "$?"
dialog=$(windows_of "$d" | grep -vxF "$(window_of "$d")" | head -n1)
xdotool windowfocus --sync "$dialog" key ctrl+a type --delay 20 "$d/small.bin"
xdotool windowfocus --sync "$dialog" key Escape
for _ in $(seq 30); do windows_of "$d" | grep -qxF "$dialog" || break; sleep 0.1; done
windows_of "$d" | grep -qxF "$dialog" && xdotool windowfocus --sync "$dialog" key Escape
check "cancel: the dialog closes" "$(wait_windows "$d" 1; echo $?)"
term_ends_it "$d" "cancel" 'Release Ok\r\n'
stop_device "$d"
check "cancel: the device got nothing" \
  "$(grep -q '^zq-simdevice: 0 records received' "$d/device"; echo $?)"
