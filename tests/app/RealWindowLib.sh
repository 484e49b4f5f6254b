# Helpers of the real-window cases, sourced by RealWindow.sh once it has
# set tool, device, probe, work, demo_key, title, lock and network (private or
# shared) and started the display.

check() {  # name, condition result
  if [ "$2" = 0 ]; then pass=$((pass + 1)); echo "ok: $1"; else fail=$((fail + 1)); echo "FAILED: $1"; fi
}

# Runs the tool in folder $1 with the key $2 (or none when "-") and the
# words after; its process id goes to $1/pid and its exit code to $1/rc.
# Its stdout and stderr go to $1/stderr; with streams=broken both go to a
# pipe whose reader is gone, with streams=closed stderr is closed, with
# streams=full stderr is a FIFO filled to the brim whose reader, process
# $1/reader.pid, never reads. The words of the array launcher, if any, come
# before the tool's command.
streams=file
launcher=()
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
        "${launcher[@]}" env --default-signal=INT "$tool" "$@" >&9 2>&9 9>&- &
        ;;
      closed) "${launcher[@]}" env --default-signal=INT "$tool" "$@" >"$dir/stderr" 2>&- & ;;
      full)
        # Held open both ways meanwhile, so that no open waits; the tool's
        # stderr is a write-only description of its own, as a shell's is.
        mkfifo "$dir/pipe"
        exec 8<>"$dir/pipe"
        # shellcheck disable=SC2217
        sleep infinity <"$dir/pipe" 8<&- &
        echo $! >"$dir/reader.pid"
        echo $! >>"$work/devices"
        until [ "$(readlink "/proc/$(cat "$dir/reader.pid")/fd/0")" = "$dir/pipe" ]; do sleep 0.05; done
        dd if=/dev/zero of="$dir/pipe" bs=4096 count=16 oflag=nonblock status=none 2>/dev/null
        "${launcher[@]}" env --default-signal=INT "$tool" "$@" >"$dir/stderr" 2>"$dir/pipe" 8<&- &
        exec 8<&-
        ;;
      *) "${launcher[@]}" env --default-signal=INT "$tool" "$@" >"$dir/stderr" 2>&1 & ;;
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

# Sends signal $3 to the tool in $1 (case $2) and checks that it ends
# within $4 ms (3 s when not given) with exit code 0.
signal_ends_it() {  # folder, name, signal[, bound in ms]
  local sent_at rc ended_ms bound=${4:-3000}
  sent_at=$(date +%s%N)
  kill -s "$3" "$(cat "$1/pid")"
  rc=$(wait_rc "$1" 30)
  ended_ms=$((($(date +%s%N) - sent_at) / 1000000))
  end_tool "$1"
  check "$2: SIG$3 ends it (exit code $rc after $ended_ms ms)" \
    "$([ "$rc" = 0 ] && [ "$ended_ms" -lt "$bound" ]; echo $?)"
}

# Sends SIGTERM to the tool in $1 while a dialog shows (case $2), and
# checks that it ends within 3 s (or $4 ms) with exit code 0 and leaves the
# log bytes of the printf format $3.
term_ends_it() {  # folder, name, format[, bound in ms]
  signal_ends_it "$1" "$2" TERM "${4:-3000}"
  check_log "$2" "$1" "$3"
}

# True when the tool under test is built with AddressSanitizer.
sanitized_tool() { ldd "$tool" 2>/dev/null | grep -q libasan; }

# How many failed saves the tool in $1 has said on stderr, once they are $2
# or after 60 s.
failed_saves_of() {  # folder, count
  local saves=0
  for _ in $(seq 600); do
    saves=$(grep -c '^zq-update-tool: Cannot create file' "$1/stderr")
    [ "$saves" -ge "$2" ] && break
    sleep 0.1
  done
  echo "$saves"
}

# Starts the simulated device on the real ports with the options given, its
# output in $1/device; its process id goes to $1/device.pid. A device that
# cannot bind its port ends the file at once: no case could pass.
start_device() {
  local dir=$1 pid
  shift
  mkdir -p "$dir"
  ZQ_FIXED_KEY_WORDS=$demo_key "$device" --verbose "$@" >"$dir/device" 2>&1 &
  pid=$!
  echo $pid >"$dir/device.pid"
  echo $pid >>"$work/devices"
  for _ in $(seq 300); do
    grep -q "^zq-simdevice on " "$dir/device" && return
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  check "the simulated device starts in $dir" 1
  cat "$dir/device"
  say_held_ports
  exit 1
}

# The folder $1 is of a tool that finds its port held by a copy of ours.
expect_port_held() {
  echo "$1" >>"$work/ports-held-on-purpose"
}

# Names each real port that a program of the cases could not bind, unless a
# case held it on purpose: the failed checks then say why. The probe at the
# start misses a port taken after it.
say_held_ports() {
  local file dir port line
  while IFS= read -r file; do
    dir=$(dirname "$file")
    grep -qxF "$dir" "$work/ports-held-on-purpose" 2>/dev/null && continue
    case $file in
      */device) port=31461 line=$(grep -m1 '^zq-simdevice: bind ' "$file") ;;
      *) port=31462 line=$(grep -m1 '^zq-update-tool: Could not bind UDP port ' "$file") ;;
    esac
    [ -n "$line" ] && echo "FAILED: UDP port $port is held by another program ($line)"
  done < <(find "$work" \( -name device -o -name stderr \) -type f | sort)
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

# Clicks "send file" in the tool in $1 until its file dialog shows, at
# most $2 times (100 when not given), about twice a second: the button
# stays disabled while a command runs. False when none shows.
open_file_dialog() {  # folder[, clicks]
  for _ in $(seq "${2:-100}"); do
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

# Sends the small image with records of ac $2 and the tail $3 (see
# make_image), picked in the dialog, to a device started with the options
# $4 (none when empty), and checks that the command ends and that the log
# file holds "Release Ok", the lines of the printf format $5 and nothing
# after (case $1).
image_case() {  # name, ac, tail, device options, expected log lines
  local name=$1 d=$work/image-$1
  mkdir -p "$d"
  make_image "$d/image.bin" "$2" "$3"
  # Unquoted: no option, or several.
  start_for_send_file "$d" $4
  check "image $name: the file dialog is shown" "$?"
  pick_file "$d" "$d/image.bin"
  check "image $name: the command ends" "$(wait_windows "$d" 1 && open_file_dialog "$d"; echo $?)"
  term_ends_it "$d" "image $name" "Release Ok\\r\\n$5\\r\\n"
  stop_device "$d"
}

# Starts the tool with its stdout and stderr gone as $1 says (see
# start_tool), clicks an update that ends in an error, which writes to
# stderr (and so may the toolkit's warnings), and checks that the time-out
# still ends the tool and saves the log.
gone_stderr_case() {  # streams
  local d=$work/streams-$1
  streams=$1
  start_tool "$d" "$demo_key" /ijunk.invalid /m0A1B2C /t08
  streams=file
  click_update "$d"
  rc=$(wait_rc "$d" 60)
  end_tool "$d"
  check "stderr $1: ends by its time-out (exit code $rc)" "$([ "$rc" = 0 ]; echo $?)"
  check_log "stderr $1" "$d" 'Release Ok\r\nconnecting...\r\nUpdate failed\r\ntimeout\r\n'
}

# The log list's rows in the window of the tool in $1, as a user sees them,
# written to $2: an X dump of the window cut to the list's band (rows 330
# to 499, from the window layout), so that only the list tells two apart.
# The pointer is moved off the window first, and the dump taken once two
# in a row are the same, so that no hover or paint still under way shows.
# False when there is no window or it does not settle within 10 s.
shot_list() {  # folder, file
  local id previous=$2.previous
  id=$(window_of "$1")
  [ -n "$id" ] || return 1
  xdotool mousemove 1000 750
  : >"$previous"
  for _ in $(seq 50); do
    sleep 0.2
    xwd -silent -id "$id" >"$2.xwd" || return 1
    xwd_rows "$2.xwd" 330 170 >"$2" || return 1
    cmp -s "$2" "$previous" && return
    cp "$2" "$previous"
  done
  return 1
}

# Rows $2 to $2 + $3 - 1 of the X dump $1: its header (big-endian words)
# gives its own size, the rows' width in bytes and the colour table's length.
xwd_rows() {  # file, first row, rows
  local words header_size bytes_per_line colours
  words=($(od -An -tu1 -N100 "$1"))
  word() { echo $(((words[$1 * 4] << 24) | (words[$1 * 4 + 1] << 16) | (words[$1 * 4 + 2] << 8) | words[$1 * 4 + 3])); }
  header_size=$(word 0)
  bytes_per_line=$(word 12)
  colours=$(word 19)
  tail -c +$((header_size + 12 * colours + $2 * bytes_per_line + 1)) "$1" | head -c $(($3 * bytes_per_line))
}

# Turns the mouse wheel $2 notches over the log list of the tool in $1,
# on its scroll bar, which takes no focus ("up" or "down" as $3).
wheel_list() {  # folder, notches, up|down
  local id button=5
  [ "$3" = up ] && button=4
  id=$(window_of "$1")
  [ -n "$id" ] || return 1
  xdotool mousemove --window "$id" 654 415 click --repeat "$2" --delay 30 "$button"
}
