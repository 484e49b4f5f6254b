# A real-window case, sourced by RealWindow.sh.

# A quit while the file dialog of "send file" shows cancels it.
d=$work/file-dialog-signal
start_tool "$d" "$demo_key" /f
click_send_file "$d"
check "file dialog, SIGTERM: the dialog is shown" "$(wait_windows "$d" 2; echo $?)"
term_ends_it "$d" "file dialog, SIGTERM" 'Release Ok\r\n'

# A FIFO picked in that dialog is refused with an error that names it:
#   the tool waits for no writer, logs nothing and still takes the quit.
d=$work/fifo
mkdir -p "$d"
mkfifo "$d/fifo"
start_tool "$d" "$demo_key" /f
click_send_file "$d"
check "FIFO: the file dialog is shown" "$(wait_windows "$d" 2; echo $?)"
pick_file "$d" "$d/fifo"
check "FIFO: the error is shown" "$(wait_windows "$d" 2 "$title"; echo $?)"
check "FIFO: and said on stderr" \
  "$(grep -qF "zq-update-tool: Cannot open \"$d/fifo\": it is not a regular file (a FIFO)" "$d/stderr"; echo $?)"
term_ends_it "$d" "FIFO" 'Release Ok\r\n'
