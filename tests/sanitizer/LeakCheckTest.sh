#!/usr/bin/env bash
# Passes only when LeakSanitizer reports the deliberate leak of zq_leak_check
# and nothing else, with the TLS block at the page offset on which the
# runtime's __tls_get_addr hook would break the leak check. Run with the
# sanitizer options of the caller's environment, so it also catches options
# there that undo the compiled-in ones.
#
# Usage: LeakCheckTest.sh PROGRAM PROBE_LIBRARY
set -u
output=$("$1" "$2" 2>&1)
status=$?
printf '%s\n' "$output"
echo "exit status $status"

fail=0
expect() {  # description, fixed text the output must hold
  if ! grep -qF -- "$2" <<<"$output"; then
    echo "FAILED: $1: no line with \"$2\""
    fail=1
  fi
}
expect "the TLS block lands where the hook guesses wrong" \
  "heap prepared: yes; TLS block at page offset 16"
expect "the leak check ran" "LeakSanitizer: detected memory leaks"
expect "the deliberate leak is reported" "Direct leak of 73 byte(s) in 1 object(s)"
expect "nothing else is reported" "SUMMARY: AddressSanitizer: 73 byte(s) leaked in 1 allocation(s)."
if [ "$status" = 0 ]; then
  echo "FAILED: a reported leak must fail the program"
  fail=1
fi
[ "$fail" = 0 ] && echo "the leak check works"
exit "$fail"
