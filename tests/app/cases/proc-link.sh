# A real-window case, sourced by RealWindow.sh.

# As root, a read of /proc/kmsg blocks until the kernel says something,
#   and no signal ends it: the dialog lists a link to it, and the entries
#   of /proc as the name typed in completes, without reading any. The tool
#   still takes SIGTERM. (With unread kernel messages such a read would
#   not block; it would take them.)
if [ "$(id -u)" = 0 ] && [ -e /proc/kmsg ]; then
  d=$work/proc-link
  mkdir -p "$d"
  ln -s /proc/kmsg "$d/kmsg"
  mkfifo "$d/fifo"
  start_tool "$d" "$demo_key" /f
  check "/proc link: the file dialog is shown in the folder that holds it" \
    "$(open_file_dialog "$d"; echo $?)"
  dialog=$(windows_of "$d" | grep -vxF "$(window_of "$d")" | head -n1)
  xdotool windowfocus --sync "$dialog" key ctrl+a type --delay 20 /proc/
  # The completion of /proc/ shows in a window of its own.
  check "/proc link: the name typed in is completed" "$(wait_windows "$d" 3; echo $?)"
  term_ends_it "$d" "/proc link" 'Release Ok\r\n'
else
  echo "skipped: /proc link: not root, /proc/kmsg does not block a reader"
fi
