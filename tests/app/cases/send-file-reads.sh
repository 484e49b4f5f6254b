# A real-window case, sourced by RealWindow.sh.

# As root, /proc/kmsg, which stat calls a regular file of size 0, picked in
#   send file once its waiting messages are read: the read fails at once
#   with the system's reason, where it would wait for the kernel's next
#   message, and a signal ends the tool.
if [ "$(id -u)" = 0 ] && [ -r /proc/kmsg ]; then
  d=$work/kmsg-read
  mkdir -p "$d"
  start_for_send_file "$d"
  check "kmsg: the file dialog is shown" "$?"
  # What the kernel has logged is taken, so that the read would wait.
  timeout 1 cat /proc/kmsg >/dev/null
  pick_file "$d" /proc/kmsg
  said=
  for _ in $(seq 100); do
    said=$(sed -n 's/^zq-update-tool: Cannot read "\/proc\/kmsg": //p' "$d/stderr")
    [ -n "$said" ] && break
    sleep 0.1
  done
  check "kmsg: the read fails with the system's reason ($said)" "$([ -n "$said" ]; echo $?)"
  check "kmsg: the error is shown" "$(wait_windows "$d" 2; echo $?)"
  term_ends_it "$d" "kmsg" 'Release Ok\r\n0\r\nUpdate failed\r\n'
  stop_device "$d"
else
  echo "skipped: kmsg: not root, or no /proc/kmsg to read"
fi

# A 4 GiB - 1 byte file, the largest an image can be, holding nothing on
#   the disk: the memory for it is taken as the read goes, never far ahead
#   of it, and a signal during the read ends the tool at once.
d=$work/largest-image
mkdir -p "$d"
truncate -s 4294967295 "$d/largest.bin"
start_for_send_file "$d"
check "largest image: the file dialog is shown" "$?"
pid=$(cat "$d/pid")
held_kb=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
pick_file "$d" "$d/largest.bin"
# The read's place in the file against the memory the tool holds, until it
# has read 256 MiB; zeroing the whole buffer first would take 4 GiB while
# the place stays at 0. A sanitized tool also holds the shadow of the
# reserved buffer, 512 MiB.
real=$(cd "$d" && pwd -P)
read_kb=0
ahead_kb=0
for _ in $(seq 600); do
  fd=$(find "/proc/$pid/fd" -lname "$real/largest.bin" 2>/dev/null | head -n1)
  pos=
  [ -n "$fd" ] && pos=$(awk '/^pos:/ {print $2}' "/proc/$pid/fdinfo/${fd##*/}" 2>/dev/null)
  rss_kb=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null)
  if [ -n "$pos" ] && [ -n "$rss_kb" ]; then
    read_kb=$((pos / 1024))
    [ $((rss_kb - held_kb - read_kb)) -gt "$ahead_kb" ] && ahead_kb=$((rss_kb - held_kb - read_kb))
    [ "$read_kb" -ge $((256 * 1024)) ] && break
  fi
  sleep 0.05
done
check "largest image: the read goes on (read $read_kb kB)" "$([ "$read_kb" -gt 0 ]; echo $?)"
check "largest image: memory is taken as the read goes (at most $ahead_kb kB ahead)" \
  "$([ "$ahead_kb" -lt $((1024 * 1024)) ]; echo $?)"
# The close saves the log during the read, before the command's verdict.
# A sanitized tool then spends seconds of a loaded machine on the shadow
# of the 4 GiB it frees on its way out, after the quit was taken.
bound=3000
sanitized_tool && bound=15000
term_ends_it "$d" "largest image" 'Release Ok\r\n4294967295\r\n' "$bound"
stop_device "$d"
rm -f "$d/largest.bin"

# A 4 GiB file is too large for an image: it says so, naming the file, the
#   verdict logged before.
d=$work/too-large
mkdir -p "$d"
truncate -s 4294967296 "$d/huge.bin"
start_for_send_file "$d"
check "too large: the file dialog is shown" "$?"
pick_file "$d" "$d/huge.bin"
for _ in $(seq 100); do grep -q '^zq-update-tool: Cannot send' "$d/stderr" && break; sleep 0.1; done
check "too large: said on stderr" "$(grep -qxF "zq-update-tool: Cannot send \"$d/huge.bin\": it is too large for an image (4294967296 bytes, at most 4294967295)" "$d/stderr"; echo $?)"
check "too large: the error is shown" "$(wait_windows "$d" 2; echo $?)"
term_ends_it "$d" "too large" 'Release Ok\r\n4294967296\r\nUpdate failed\r\n'
stop_device "$d"
rm -f "$d/huge.bin"
