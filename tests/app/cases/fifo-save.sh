# A real-window case, sourced by RealWindow.sh.

# output.txt a FIFO that nobody reads: the close by the time-out does not
#   wait for a reader. Its save fails at once with the system's reason, on
#   stderr and in a box, twice as the time-out fires once more, and the
#   window stays. A signal then writes the error and the log to stderr and
#   ends the tool at once, exit code 0.
d=$work/fifo-unread
mkdir -p "$d"
mkfifo "$d/output.txt"
start_tool "$d" "$demo_key" /t01
failed_saves=$(failed_saves_of "$d" 2)
check "unread FIFO: both fires of the time-out fail, said on stderr (got $failed_saves)" \
  "$([ "$failed_saves" = 2 ]; echo $?)"
check "unread FIFO: the window stays, both boxes open" "$(wait_windows "$d" 3 "$title"; echo $?)"
signal_ends_it "$d" "unread FIFO" TERM
expected=$(printf 'zq-update-tool: Cannot create file "%s/output.txt".\nRelease Ok\ntimeout\ntimeout\n' \
  "$(cd "$d" && pwd -P)")
# The last error, with the log after it; the reason after the name is the
# system's wording, the same for each of the three.
actual=$(grep -A3 '^zq-update-tool: ' "$d/stderr" | tail -n4 | sed '1s/\(output\.txt"\.\).*/\1/')
check "unread FIFO: the signal's error, then the log on stderr" \
  "$([ "$actual" = "$expected" ]; echo $?)"
reasons=$(sed -n 's/^zq-update-tool: Cannot create file "[^"]*"\. //p' "$d/stderr" | sort -u)
check "unread FIFO: one reason, the system's, for every save ($reasons)" \
  "$([ "$(printf '%s\n' "$reasons" | grep -c .)" = 1 ]; echo $?)"
check "unread FIFO: it stays a FIFO" "$([ -p "$d/output.txt" ]; echo $?)"

# output.txt a FIFO that a program reads: it gets the log as a file would.
d=$work/fifo-read
mkdir -p "$d"
mkfifo "$d/output.txt"
timeout 60 cat "$d/output.txt" >"$d/got" &
reader=$!
start_tool "$d" "$demo_key" /t01
rc=$(wait_rc "$d" 60)
end_tool "$d"
check "read FIFO: the time-out ends it (exit code $rc)" "$([ "$rc" = 0 ]; echo $?)"
wait "$reader"
check "read FIFO: the reader got the log's bytes" \
  "$([ "$(od -An -tx1 "$d/got")" = "$(printf 'Release Ok\r\ntimeout\r\n' | od -An -tx1)" ]; echo $?)"
