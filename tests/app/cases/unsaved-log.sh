# A real-window case, sourced by RealWindow.sh.

# A signal while the log cannot be saved (a folder in the way): the
#   error, then every line of the log, go to stderr, and the tool ends
#   soon, with exit code 0 and no box waiting for an answer.
for signal in TERM INT HUP; do
  d=$work/unsaved-$signal
  mkdir -p "$d/output.txt"
  start_tool "$d" "$demo_key" /v
  window_of "$d" >/dev/null
  sent_at=$(date +%s%N)
  kill -s "$signal" "$(cat "$d/pid")"
  rc=$(wait_rc "$d" 60)
  ended_ms=$((($(date +%s%N) - sent_at) / 1000000))
  end_tool "$d"
  check "unsaved log, SIG$signal: ends soon (exit code $rc after $ended_ms ms)" \
    "$([ "$rc" = 0 ] && [ "$ended_ms" -lt 3000 ]; echo $?)"
  expected=$(printf 'zq-update-tool: Cannot create file "%s/output.txt".\nRelease Ok\nVersion ARM:  1.73.0  SVN: 11\n' \
    "$(cd "$d" && pwd -P)")
  # The error's own reason after the name is the system's wording.
  actual=$(grep -A2 '^zq-update-tool: ' "$d/stderr" | sed '1s/\(output\.txt"\.\).*/\1/')
  check "unsaved log, SIG$signal: the error, then the log on stderr" \
    "$([ "$actual" = "$expected" ]; echo $?)"
  check "unsaved log, SIG$signal: the folder stays" "$([ -d "$d/output.txt" ]; echo $?)"
done
