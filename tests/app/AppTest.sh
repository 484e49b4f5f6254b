#!/usr/bin/env bash
# Starts the built tool as a user would, in a real window under Xvfb, each
# case in a fresh folder, and checks its exit code and the log it leaves;
# some cases with the simulated device beside it. Both use the real ports,
# so CTest runs it alone.
#
# Usage: AppTest.sh TOOL SIMDEVICE PORT-PROBE
set -u
tool=$(realpath "$1")
device=$(realpath "$2")
probe=$(realpath "$3")

# The tool listens on 31462 and the device on 31461: held by another
# program, every case would only wait and fail without saying why.
if ! held=$("$probe" 31461 31462); then
  echo "FAILED: $held"
  echo "Stop that program, or run this test on a machine where both ports are free."
  exit 1
fi

pass=0
fail=0
work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  # A device that a failed case left running.
  [ -f "$work/devices" ] && xargs -r kill 2>/dev/null <"$work/devices"
  rm -rf "$work"
}
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR="$work"
# The toolkit keeps its settings here: the file dialog opens in the folder
# that any program's dialog visited last, which must be none of another run.
export XDG_CONFIG_HOME=$work/config
demo_key="0x01234567,0x89ABCDEF,0xFEDCBA98"
title="ZQ Update Tool for Media Converter"

check() {  # name, condition result
  if [ "$2" = 0 ]; then pass=$((pass + 1)); echo "ok: $1"; else fail=$((fail + 1)); echo "FAILED: $1"; fi
}

# Runs the tool in folder $1 with the key $2 (or none when "-") and the
# words after; its process id goes to $1/pid and its exit code to $1/rc.
# Its stdout and stderr go to $1/stderr; with streams=broken both go to a
# pipe whose reader is gone, with streams=closed stderr is closed.
streams=file
start_tool() {
  local dir=$1 key=$2
  shift 2
  mkdir -p "$dir"
  (
    cd "$dir" || exit
    if [ "$key" = - ]; then unset ZQ_FIXED_KEY_WORDS; else export ZQ_FIXED_KEY_WORDS="$key"; fi
    # With SIGINT as a terminal's foreground program has it: a background
    # job of a script ignores it, and the tool keeps what it was given.
    case $streams in
      broken)
        # The reader opens first, so that the writer's open does not wait,
        # and is closed before the tool starts: no reader is left.
        mkfifo "$dir/pipe"
        exec 8<>"$dir/pipe" 9>"$dir/pipe" 8<&-
        env --default-signal=INT "$tool" "$@" >&9 2>&9 9>&- &
        ;;
      closed) env --default-signal=INT "$tool" "$@" >"$dir/stderr" 2>&- & ;;
      *) env --default-signal=INT "$tool" "$@" >"$dir/stderr" 2>&1 & ;;
    esac
    echo $! >"$dir/pid"
    wait $!
    echo $? >"$dir/rc"
  ) &
  for _ in $(seq 300); do [ -s "$dir/pid" ] && break; sleep 0.1; done
}

# Prints the exit code once the tool in $1 has ended, or "none" (and stops
# it) when it is still running after $2 seconds. The bounds are ample: a
# tool that ends returns at once, only one that hangs waits them out.
wait_rc() {
  for _ in $(seq $(($2 * 10))); do [ -s "$1/rc" ] && { cat "$1/rc"; return; }; sleep 0.1; done
  kill "$(cat "$1/pid")" 2>/dev/null
  echo none
}

# Checks that the log file in $2 holds exactly the bytes of the printf
# format $3.
check_log() {  # name, folder, format
  local expected actual
  expected=$(printf "$3" | od -An -tx1)
  actual=$(od -An -tx1 "$2/output.txt" 2>/dev/null)
  check "$1: log file bytes" "$([ "$expected" = "$actual" ]; echo $?)"
}

# The visible window of the tool in $1 (its main window, or its error
# display), waiting for it at most 30 s; empty when there is none.
window_of() {
  timeout 30 xdotool search --all --sync --onlyvisible --pid "$(cat "$1/pid")" \
    --name "$title" | head -n1
}

# The standard error display of the tool in $1: checks, while it shows, that
# stderr holds the text $3 as well (case $2), then answers it as the user
# would, with Return.
dismiss_error_box() {  # folder, name, text
  local id
  id=$(window_of "$1")
  check "$2: the error is shown" "$([ -n "$id" ]; echo $?)"
  check "$2: and said on stderr before" "$(grep -qF -- "zq-update-tool: $3" "$1/stderr"; echo $?)"
  [ -n "$id" ] && xdotool windowfocus --sync "$id" key Return
}

# Clicks at x, y in the window of the tool in $1, as the user does.
click_at() {  # folder, x, y
  local id
  id=$(window_of "$1")
  [ -n "$id" ] || return 1
  xdotool mousemove --window "$id" "$2" "$3" click 1
}

# "update Firmware" and "send file" (shown with /f) in the window of the
# tool in $1: the buttons' middles, from the window layout.
click_update() { click_at "$1" 86 305; }
click_send_file() { click_at "$1" 225 305; }

# The visible windows of the tool in $1 named to match $2 (all when empty),
# one id a line.
windows_of() {  # folder, name pattern
  xdotool search --all --onlyvisible --pid "$(cat "$1/pid")" --name "${2:-}" 2>/dev/null
}

# Waits at most 30 s until the tool in $1 shows exactly $2 visible windows
# named to match $3 (all when none is given), its main window included;
# false when it does not.
wait_windows() {  # folder, count[, name pattern]
  for _ in $(seq 300); do
    [ "$(windows_of "$1" "${3:-}" | wc -l)" = "$2" ] && return
    sleep 0.1
  done
  return 1
}

# Types the name $2 into the file dialog of the tool in $1 and presses
# Return, as the user picks a file; once more should the dialog still show
# (a completion popup may take the first Return).
pick_file() {  # folder, file name
  local main dialog
  main=$(window_of "$1")
  dialog=$(windows_of "$1" | grep -vxF "$main" | head -n1)
  [ -n "$dialog" ] || return 1
  xdotool windowfocus --sync "$dialog" key ctrl+a type --delay 20 "$2"
  xdotool key Return
  for _ in $(seq 30); do
    windows_of "$1" | grep -qxF "$dialog" || return 0
    sleep 0.1
  done
  xdotool windowfocus --sync "$dialog" key Return
}

# A tool in $1 that has not ended as it should is stopped for good (a dialog
# or a blocking call may hold it against SIGTERM): no case leaves one behind.
end_tool() {
  [ -s "$1/rc" ] || kill -KILL "$(cat "$1/pid")" 2>/dev/null
}

# Sends SIGTERM to the tool in $1 while a dialog shows (case $2), and
# checks that it ends within 3 s with exit code 0 and leaves the log bytes
# of the printf format $3.
term_ends_it() {  # folder, name, format
  local sent_at rc ended_ms
  sent_at=$(date +%s%N)
  kill -s TERM "$(cat "$1/pid")"
  rc=$(wait_rc "$1" 30)
  ended_ms=$((($(date +%s%N) - sent_at) / 1000000))
  end_tool "$1"
  check "$2: SIGTERM ends it (exit code $rc after $ended_ms ms)" \
    "$([ "$rc" = 0 ] && [ "$ended_ms" -lt 3000 ]; echo $?)"
  check_log "$2" "$1" "$3"
}

# Starts the simulated device on the real ports with the options given, its
# output in $1/device; its process id goes to $1/device.pid.
start_device() {
  local dir=$1
  shift
  mkdir -p "$dir"
  ZQ_FIXED_KEY_WORDS=$demo_key "$device" --verbose "$@" >"$dir/device" 2>&1 &
  echo $! >"$dir/device.pid"
  echo $! >>"$work/devices"
  for _ in $(seq 300); do grep -q "^zq-simdevice on " "$dir/device" && return; sleep 0.1; done
}

# Stops the device in $1; it then prints its counts.
stop_device() {
  kill -INT "$(cat "$1/device.pid")" 2>/dev/null
  wait "$(cat "$1/device.pid")" 2>/dev/null
}

# Runs the tool in a fresh folder with the words, until it closes by itself;
# checks exit code 0 and that the log file holds the bytes of the format.
words_case() {  # name, expected log bytes (printf format), words...
  local name=$1 format=$2 d=$work/words-$RANDOM
  shift 2
  start_tool "$d" "$demo_key" "$@"
  rc=$(wait_rc "$d" 60)
  check "$name: exit code 0 (got $rc)" "$([ "$rc" = 0 ]; echo $?)"
  check_log "$name" "$d" "$format"
}

# 1. The time-out closes the window; the log file holds exactly its lines.
words_case "/v /t01" 'Release Ok\r\nVersion ARM:  1.73.0  SVN: 11\r\ntimeout\r\n' /v /t01

# 2. The toolkit takes no word: its options are words like any other, and
#    the words after them are read as usual.
words_case "-style /t01" 'Release Ok\r\ntimeout\r\n' -style /t01
words_case "-platform /v /t01" 'Release Ok\r\nVersion ARM:  1.73.0  SVN: 11\r\ntimeout\r\n' \
  -platform /v /t01

# 3. /t$2 is hexadecimal 2: the window closes on the second tick, so not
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

# 4. A second copy cannot bind the port: it shows the error, opens no
#    window, writes no log and ends with 0; the first goes on (its window
#    still shows) until a signal ends it.
first=$work/first
second=$work/second
start_tool "$first" "$demo_key"
window_of "$first" >/dev/null
start_tool "$second" "$demo_key" /v
dismiss_error_box "$second" "second copy" "Could not bind UDP port 31462"
rc=$(wait_rc "$second" 60)
check "second copy exit code 0 (got $rc)" "$([ "$rc" = 0 ]; echo $?)"
check "second copy writes no log" "$([ ! -e "$second/output.txt" ]; echo $?)"
check "first copy goes on" "$(wait_windows "$first" 1; echo $?)"
kill -s TERM "$(cat "$first/pid")"
rc=$(wait_rc "$first" 60)
check "first copy ends by the signal (got $rc)" "$([ "$rc" = 0 ]; echo $?)"
check_log "first copy" "$first" 'Release Ok\r\n'

# 5. No key setting, or a malformed one: the error, no window, exit 0, and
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

# 6. A whole update on the real ports, clicked as a user would: the device
#    gets every record of the built-in image once, and the log file holds
#    the success lines before the time-out's. The update takes seconds; the
#    time-out leaves it a minute, which a sanitized build on a loaded
#    machine needs a good part of.
d=$work/update
start_device "$d"
start_tool "$d" "$demo_key" /i127.0.0.1 /m0A1B2C /t60
click_update "$d"
rc=$(wait_rc "$d" 150)
stop_device "$d"
check "update: exit code 0 (got $rc)" "$([ "$rc" = 0 ]; echo $?)"
check_log "update" "$d" \
  'Release Ok\r\nconnecting...\r\nconnection established\r\nFirmware transfered\r\nupdate finished\r\ntimeout\r\n'
first_sends=$(grep -c '^record pn [0-9]* ac [0-9]* sends 1' "$d/device")
check "update: the device got 458 records, each once (got $first_sends)" \
  "$(grep -q '^zq-simdevice: 458 records received' "$d/device" && [ "$first_sends" = 458 ]; echo $?)"

# 7. A signal that would end the program closes the window as the user does:
#    the log is saved and the exit code is 0.
for signal in INT TERM HUP; do
  d=$work/signal-$signal
  start_tool "$d" "$demo_key" /v
  window_of "$d" >/dev/null
  kill -s "$signal" "$(cat "$d/pid")"
  rc=$(wait_rc "$d" 60)
  check "SIG$signal: exit code 0 (got $rc)" "$([ "$rc" = 0 ]; echo $?)"
  check_log "SIG$signal" "$d" 'Release Ok\r\nVersion ARM:  1.73.0  SVN: 11\r\n'
done

# 8. The same in the middle of an update, while the first record waits
#    18.9 s for a device that never answers: the transfer stops at once, and
#    what it logs on its way out is not in the file.
d=$work/signal-update
start_device "$d" --silent
start_tool "$d" "$demo_key" /i127.0.0.1 /m0A1B2C
click_update "$d"
for _ in $(seq 300); do grep -q '^record pn 0 ' "$d/device" && break; sleep 0.1; done
sent_at=$(date +%s%N)
kill -s TERM "$(cat "$d/pid")"
rc=$(wait_rc "$d" 60)
ended_ms=$((($(date +%s%N) - sent_at) / 1000000))
stop_device "$d"
check "SIGTERM during an update: exit code 0 (got $rc)" "$([ "$rc" = 0 ]; echo $?)"
check "SIGTERM during an update: ends well before the wait (after $ended_ms ms)" \
  "$([ "$ended_ms" -lt 10000 ]; echo $?)"
check_log "SIGTERM during an update" "$d" 'Release Ok\r\nconnecting...\r\n'
check "SIGTERM during an update: one record sent" \
  "$(grep -q '^zq-simdevice: 1 records received' "$d/device"; echo $?)"

# 9. An update ended by an error, the error box then left open: the log
#    holds the verdict before the error shows, stderr the error. A quit
#    closes the box and ends the program at once.
d=$work/error-box-signal
start_tool "$d" "$demo_key" /ijunk.invalid /m0A1B2C
click_update "$d"
check "error box, SIGTERM: the error is shown" "$(wait_windows "$d" 2 "$title"; echo $?)"
check "error box, SIGTERM: and said on stderr" \
  "$(grep -qF 'zq-update-tool: Host "junk.invalid" not found' "$d/stderr"; echo $?)"
term_ends_it "$d" "error box, SIGTERM" 'Release Ok\r\nconnecting...\r\nUpdate failed\r\n'

# 10. The same with the time-out: the box holds neither the countdown nor
#     the end of the program.
d=$work/error-box-timeout
started=$(date +%s%N)
start_tool "$d" "$demo_key" /ijunk.invalid /m0A1B2C /t08
click_update "$d"
check "error box, /t08: the error is shown" "$(wait_windows "$d" 2 "$title"; echo $?)"
rc=$(wait_rc "$d" 60)
elapsed_ms=$((($(date +%s%N) - started) / 1000000))
end_tool "$d"
check "error box, /t08: ends by itself (exit code $rc after $elapsed_ms ms)" \
  "$([ "$rc" = 0 ]; echo $?)"
check_log "error box, /t08" "$d" 'Release Ok\r\nconnecting...\r\nUpdate failed\r\ntimeout\r\n'

# 11. A quit while the file dialog of "send file" shows cancels it.
d=$work/file-dialog-signal
start_tool "$d" "$demo_key" /f
click_send_file "$d"
check "file dialog, SIGTERM: the dialog is shown" "$(wait_windows "$d" 2; echo $?)"
term_ends_it "$d" "file dialog, SIGTERM" 'Release Ok\r\n'

# 12. A FIFO picked in that dialog is refused with an error that names it:
#     the tool waits for no writer, logs nothing and still takes the quit.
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

# 13. A close by the time-out that cannot save (a folder in the way) shows
#     the error, and the time-out fires once more on the next tick, the
#     first box still open; then it is off and the window stays. With the
#     folder gone, a signal's close saves both lines and ends the program,
#     the boxes with it.
d=$work/timeout-again
mkdir -p "$d/output.txt"
start_tool "$d" "$demo_key" /t03
failed_saves=0
for _ in $(seq 600); do
  failed_saves=$(grep -c '^zq-update-tool: Cannot create file' "$d/stderr")
  [ "$failed_saves" -ge 2 ] && break
  sleep 0.1
done
check "failed save: both fires said on stderr (got $failed_saves)" "$([ "$failed_saves" = 2 ]; echo $?)"
check "failed save: the window stays, both boxes open" "$(wait_windows "$d" 3 "$title"; echo $?)"
rmdir "$d/output.txt"
kill -s TERM "$(cat "$d/pid")"
rc=$(wait_rc "$d" 60)
end_tool "$d"
check "failed save: a signal then ends it (exit code $rc)" "$([ "$rc" = 0 ]; echo $?)"
failed_saves=$(grep -c '^zq-update-tool: Cannot create file' "$d/stderr")
check "failed save: no error beyond the two fires (got $failed_saves)" \
  "$([ "$failed_saves" = 2 ]; echo $?)"
check_log "failed save" "$d" 'Release Ok\r\ntimeout\r\ntimeout\r\n'

# --- How the process starts, takes signals and ends.

# 14. A stderr that is gone harms nothing: stdout and stderr a pipe whose
#     reader has gone, or stderr closed. The error of the update writes to
#     it (and so may Qt's warnings); the time-out still ends the tool.
for streams in broken closed; do
  d=$work/streams-$streams
  start_tool "$d" "$demo_key" /ijunk.invalid /m0A1B2C /t08
  click_update "$d"
  rc=$(wait_rc "$d" 60)
  end_tool "$d"
  check "stderr $streams: ends by its time-out (exit code $rc)" "$([ "$rc" = 0 ]; echo $?)"
  check_log "stderr $streams" "$d" 'Release Ok\r\nconnecting...\r\nUpdate failed\r\ntimeout\r\n'
done
streams=file

# 15. A signal while the log cannot be saved (a folder in the way): the
#     error, then every line of the log, go to stderr, and the tool ends
#     soon, with exit code 0 and no box waiting for an answer.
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

# 16. A signal while the start error's box waits for an answer (no key
#     setting; the port held by a first copy): the box goes with the tool,
#     exit code 0, no log.
holder=$work/holder
start_tool "$holder" "$demo_key"
window_of "$holder" >/dev/null
for signal in TERM INT HUP; do
  for why in key port; do
    d=$work/start-error-$why-$signal
    if [ "$why" = key ]; then start_tool "$d" - /t01; else start_tool "$d" "$demo_key" /t01; fi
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

# 17. A burst of two SIGINTs 1 ms apart: the first ends the tool, the
#     second changes nothing, also once the watch is gone.
for try in 1 2 3 4 5 6; do
  d=$work/burst-$try
  start_tool "$d" "$demo_key" /v
  window_of "$d" >/dev/null
  pid=$(cat "$d/pid")
  kill -s INT "$pid"
  sleep 0.001
  kill -s INT "$pid" 2>/dev/null
  rc=$(wait_rc "$d" 60)
  end_tool "$d"
  check "two SIGINTs, try $try: exit code 0 (got $rc)" "$([ "$rc" = 0 ]; echo $?)"
  check_log "two SIGINTs, try $try" "$d" 'Release Ok\r\nVersion ARM:  1.73.0  SVN: 11\r\n'
done

# --- "send file" through its real dialog.

# A small image: two records, pn 0 and 1, with ac 1 and 2 (or both ac $2),
# then the end mark and three bytes (or the bytes of the printf format $3).
make_image() {  # file[, ac[, tail]]
  {
    printf '\x5A\x01'
    for pn in 0 1; do
      printf 'P\x01\x18'
      printf "\\x0${2:-$((pn + 1))}\\x13"
      printf '5E:A2:9C:00:00:00\x00'
      printf "\\x0${pn}\\x00\\x01\\x00"
      head -c 256 /dev/zero
    done
    printf "${3:-E\\x00\\x00\\x00}"
  } >"$1"
}

# Clicks "send file" in the tool in $1 until its file dialog shows: the
# button stays disabled while a command runs. False when none shows.
open_file_dialog() {  # folder
  for _ in $(seq 100); do
    click_send_file "$1"
    for _ in $(seq 5); do
      [ "$(windows_of "$1" | wc -l)" = 2 ] && return
      sleep 0.1
    done
  done
  return 1
}

# Starts the device, with the options after $1, and the tool with "send
# file" shown in the folder $1, and opens the file dialog; false when it
# does not show.
start_for_send_file() {  # folder, device options...
  local dir=$1
  shift
  start_device "$dir" "$@"
  start_tool "$dir" "$demo_key" /i127.0.0.1 /m0A1B2C /f
  open_file_dialog "$dir"
}

# 18. A small image picked in the dialog is sent record by record, and the
#     command ends as a success before the dialog can open again.
d=$work/pick-image
mkdir -p "$d"
make_image "$d/small.bin"
start_for_send_file "$d"
check "picked image: the file dialog is shown" "$?"
pick_file "$d" "$d/small.bin"
check "picked image: the dialog opens again once the command has ended" \
  "$(wait_windows "$d" 1 && open_file_dialog "$d"; echo $?)"
term_ends_it "$d" "picked image" \
  'Release Ok\r\n572\r\nok\r\nconnection established\r\nApp transfered\r\n'
stop_device "$d"
check "picked image: the device got both records, each once" \
  "$(grep -q '^zq-simdevice: 2 records received' "$d/device" &&
    [ "$(grep -c '^record pn [01] ac [0-9]* sends 1' "$d/device")" = 2 ]; echo $?)"

# 19. A cancel with a file typed in sends nothing.
d=$work/cancel-image
mkdir -p "$d"
make_image "$d/small.bin"
start_for_send_file "$d"
check "cancel: the file dialog is shown" "$?"
dialog=$(windows_of "$d" | grep -vxF "$(window_of "$d")" | head -n1)
xdotool windowfocus --sync "$dialog" key ctrl+a type --delay 20 "$d/small.bin"
xdotool windowfocus --sync "$dialog" key Escape
for _ in $(seq 30); do windows_of "$d" | grep -qxF "$dialog" || break; sleep 0.1; done
windows_of "$d" | grep -qxF "$dialog" && xdotool windowfocus --sync "$dialog" key Escape
check "cancel: the dialog closes" "$(wait_windows "$d" 1; echo $?)"
term_ends_it "$d" "cancel" 'Release Ok\r\n'
stop_device "$d"
check "cancel: the device got nothing" \
  "$(grep -q '^zq-simdevice: 0 records received' "$d/device"; echo $?)"

# 20. As root, a read of /proc/kmsg blocks until the kernel says something,
#     and no signal ends it: the dialog lists a link to it, and the entries
#     of /proc as the name typed in completes, without reading any. The tool
#     still takes SIGTERM. (With unread kernel messages such a read would
#     not block; it would take them.)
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

# 21. What counts as a whole image, and as an update, picked in the dialog:
#     the end mark as the image's last byte, or followed by one byte, ends a
#     whole image; one byte left that is not the end mark is a file cut
#     short; records with ac 3 alone, which the device never answers, are no
#     update (the first waits its 18.9 s).
for row in "last-byte|2|E||569\\r\\nok\\r\\nconnection established\\r\\nApp transfered" \
  "one-byte-after|2|E\\x00||570\\r\\nok\\r\\nconnection established\\r\\nApp transfered" \
  "cut-short|2|P||569\\r\\nok\\r\\nconnection established\\r\\nUpdate failed" \
  "final-only|3|E\\x00\\x00\\x00|--silent|572\\r\\nok\\r\\nno connection possible in time\\r\\nno connection possible in time\\r\\nUpdate failed"; do
  IFS='|' read -r name ac tail device_option expected <<<"$row"
  d=$work/whole-$name
  mkdir -p "$d"
  make_image "$d/image.bin" "$ac" "$tail"
  # Unquoted: no option, or one.
  start_for_send_file "$d" $device_option
  check "image $name: the file dialog is shown" "$?"
  pick_file "$d" "$d/image.bin"
  check "image $name: the command ends" "$(wait_windows "$d" 1 && open_file_dialog "$d"; echo $?)"
  term_ends_it "$d" "image $name" "Release Ok\\r\\n$expected\\r\\n"
  stop_device "$d"
done

echo "$pass passed, $fail failed"
[ "$fail" = 0 ]
