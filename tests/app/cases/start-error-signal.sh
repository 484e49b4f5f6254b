# A real-window case, sourced by RealWindow.sh.

# A signal while the start error's box waits for an answer (no key
#   setting; the port held by a first copy): the box goes with the tool,
#   exit code 0, no log.
holder=$work/holder
start_tool "$holder" "$demo_key"
window_of "$holder" >/dev/null
for signal in TERM INT HUP; do
  for why in key port; do
    d=$work/start-error-$why-$signal
    if [ "$why" = key ]; then
      start_tool "$d" - /t01
    else
      expect_port_held "$d"
      start_tool "$d" "$demo_key" /t01
    fi
    id=$(window_of "$d")
    check "start error ($why), SIG$signal: the error is shown" "$([ -n "$id" ]; echo $?)"
    kill -s "$signal" "$(cat "$d/pid")"
    rc=$(wait_rc "$d" 60)
    end_tool "$d"
    check "start error ($why), SIG$signal: exit code 0 (got $rc)" "$([ "$rc" = 0 ]; echo $?)"
    check "start error ($why), SIG$signal: no log" "$([ ! -e "$d/output.txt" ]; echo $?)"
  done
done
kill -s TERM "$(cat "$holder/pid")"
rc=$(wait_rc "$holder" 60)
check "port holder: ends by the signal (got $rc)" "$([ "$rc" = 0 ]; echo $?)"
