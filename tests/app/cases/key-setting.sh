# A real-window case, sourced by RealWindow.sh.

# No key setting, or a malformed one: the error, no window, exit 0, and
#    the value neither logged nor written anywhere.
for key in - "0x5EC0FFEE,0xBADC0DE" "0x5EC0FFEE,one,0xBADC0DE"; do
  d=$work/key-$RANDOM
  start_tool "$d" "$key" /t01
  dismiss_error_box "$d" "key setting '$key'" "The environment variable ZQ_FIXED_KEY_WORDS is missing or malformed."
  rc=$(wait_rc "$d" 60)
  check "key setting '$key': exit code 0 (got $rc)" "$([ "$rc" = 0 ]; echo $?)"
  check "key setting '$key': no log file" "$([ ! -e "$d/output.txt" ]; echo $?)"
  check "key setting '$key': value not in the output" \
    "$(! grep -qi -e 5EC0FFEE -e BADC0DE "$d/stderr"; echo $?)"
done
