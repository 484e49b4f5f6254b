# A real-window case, sourced by RealWindow.sh.

# A signal while the log cannot be saved (a folder in the way): the
#   error, then every line of the log, go to stderr, and the tool ends
#   soon, with exit code 0 and no box waiting for an answer.
for signal in TERM INT HUP; do
  d=$work/unsaved-$signal
  mkdir -p "$d/output.txt"
  start_tool "$d" "$demo_key" /v
  window_of "$d" >/dev/null
  signal_ends_it "$d" "unsaved log" "$signal"
  expected=$(printf 'zq-update-tool: Cannot create file "%s/output.txt".\nRelease Ok\nVersion ARM:  1.73.0  SVN: 11\n' \
    "$(cd "$d" && pwd -P)")
  # The error's own reason after the name is the system's wording.
  actual=$(grep -A2 '^zq-update-tool: ' "$d/stderr" | sed '1s/\(output\.txt"\.\).*/\1/')
  check "unsaved log, SIG$signal: the error, then the log on stderr" \
    "$([ "$actual" = "$expected" ]; echo $?)"
  check "unsaved log, SIG$signal: the folder stays" "$([ -d "$d/output.txt" ]; echo $?)"
done
