# A real-window case, sourced by RealWindow.sh.

# The time-out closes the window; the log file holds exactly its lines.
words_case "/v /t01" 'Release Ok\r\nVersion ARM:  1.73.0  SVN: 11\r\ntimeout\r\n' /v /t01

# The toolkit takes no word: its options are words like any other, and
#    the words after them are read as usual.
words_case "-style /t01" 'Release Ok\r\ntimeout\r\n' -style /t01
words_case "-platform /v /t01" 'Release Ok\r\nVersion ARM:  1.73.0  SVN: 11\r\ntimeout\r\n' \
  -platform /v /t01

# /t$2 is hexadecimal 2: the window closes on the second tick, so not
#    before two seconds; the empty word, /T05 and /t5 are no switches. The
#    old log file is gone as soon as the window shows.
d=$work/hex-timeout
mkdir -p "$d"
printf 'from the last run\r\n' >"$d/output.txt"
started=$(date +%s%N)
start_tool "$d" "$demo_key" '/t$2' /v "" /T05 /t5
window_of "$d" >/dev/null
check "/t\$2: old log file gone once the window shows" "$([ ! -e "$d/output.txt" ]; echo $?)"
rc=$(wait_rc "$d" 60)
elapsed_ms=$((($(date +%s%N) - started) / 1000000))
check "/t\$2: exit code 0 (got $rc)" "$([ "$rc" = 0 ]; echo $?)"
check "/t\$2: closes on the second tick (after $elapsed_ms ms)" "$([ "$elapsed_ms" -ge 1900 ]; echo $?)"
check_log "/t\$2" "$d" 'Release Ok\r\nVersion ARM:  1.73.0  SVN: 11\r\ntimeout\r\n'
