# A real-window case, sourced by RealWindow.sh.

# With no display, scripts/run.sh's part after the build serves the window
#    over VNC: on the loopback interface only, with a password that only its
#    output shows. A viewer (the tests' own, zq-vnc-client beside the port
#    probe) is refused with a wrong password; with the right one it sees the
#    window where X has it, with the logo's colours, and clicks "update
#    Firmware": the whole update runs against the script's device. Ctrl+C,
#    sent to the script's process group as a terminal does, then ends it
#    with the success lines saved and the servers stopped.
d=$work/vnc
mkdir -p "$d"
run_built=$(realpath "$(dirname "${BASH_SOURCE[0]}")/../../../scripts/run-built.sh")
viewer=$(dirname "$probe")/zq-vnc-client
(
  cd "$d" || exit
  # The script leads a process group of its own, as in a terminal, with
  # SIGINT as a terminal's foreground program has it.
  env -u DISPLAY -u WAYLAND_DISPLAY --default-signal=INT \
    setsid bash "$run_built" "$tool" "$device" "$d/device" >"$d/script" 2>&1 &
  echo $! >"$d/pid"
  wait $!
  echo $? >"$d/rc"
) &
for _ in $(seq 300); do [ -s "$d/pid" ] && break; sleep 0.1; done
script=$(cat "$d/pid")
for _ in $(seq 300); do grep -q '^  VNC password: ' "$d/script" && break; sleep 0.1; done
port=$(sed -n 's/^  VNC port: *\([0-9]*\)$/\1/p' "$d/script")
password=$(sed -n 's/^  VNC password: \([^ ]*\) .*/\1/p' "$d/script")
display=$(sed -n 's/.* on Xvfb display \(:[0-9]*\),.*/\1/p' "$d/script")
check "vnc: the script names port ($port), password and display ($display)" \
  "$([ -n "$port" ] && [ ${#password} = 8 ] && [ -n "$display" ]; echo $?)"
check "vnc: it says how to connect" "$(grep -qxF "  ssh -L $port:localhost:$port USER@THIS-MACHINE" \
  "$d/script" && grep -qF "Connect a VNC viewer on this machine to localhost:$port." "$d/script"
  echo $?)"
servers=$(ps -o pid= --ppid "$script" | tr '\n' ' ')
# The display's cookie, as the script hands it to the programs it starts.
for pid in $servers; do
  xauthority=$(tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | sed -n 's/^XAUTHORITY=//p')
  [ -n "$xauthority" ] && break
done

# Listening on loopback addresses only (the case's namespace may hold no
# other interface, so the addresses are what tells).
listening=$(ss -Hltn "sport = :$port" | awk '{print $4}')
check "vnc: listens on loopback only ($(echo $listening))" "$([ -n "$listening" ] &&
  ! grep -qvE '^(127\.[0-9.]*|\[::1\]):[0-9]+$' <<<"$listening"; echo $?)"

# Nor can a program drive the window past VNC: the display lets in only
# those that show its cookie.
DISPLAY=$display XAUTHORITY=/dev/null xdotool getdisplaygeometry >"$d/no-cookie" 2>&1
rc=$?
check "vnc: the display refuses a program without its cookie (exit code $rc), takes one with it" \
  "$([ "$rc" != 0 ] && DISPLAY=$display XAUTHORITY=$xauthority xdotool getdisplaygeometry \
    >/dev/null 2>&1; echo $?)"

# A wrong password: the last character changed, the rest right.
last=${password: -1}
wrong=${password:0:7}$([ "$last" = a ] && echo b || echo a)
"$viewer" "$port" "$wrong" >"$d/wrong" 2>&1
rc=$?
check "vnc: a wrong password is refused (exit code $rc: $(tail -n1 "$d/wrong"))" \
  "$([ "$rc" = 3 ] && grep -q '^refused' "$d/wrong" && ! grep -q '^authenticated' "$d/wrong"
  echo $?)"

# The right one, once the window shows: its box is the one X gives the
# tool's window, and the logo is there, navy with a yellow triangle. Asked
# again until all of it holds, as a window may show before it is painted.
window_geometry() {
  DISPLAY=$display XAUTHORITY=$xauthority xdotool search --all --onlyvisible --name "$title" \
    getwindowgeometry --shell %@ 2>/dev/null | sed -n 's/^\(X\|Y\|WIDTH\|HEIGHT\)=//p' |
    tr '\n' ' '
}
navy() { [ -n "$3" ] && [ "$3" -gt $(($1 + 50)) ] && [ "$3" -gt $(($2 + 20)) ]; }
yellow() { [ -n "$3" ] && [ "$1" -gt 200 ] && [ "$2" -gt 140 ] && [ "$3" -lt 60 ]; }
for _ in $(seq 60); do
  read -r gx gy gw gh <<<"$(window_geometry)"
  "$viewer" "$port" "$password" look 30 20 look 55 50 >"$d/look" 2>&1
  read -r x y w h <<<"$(sed -n 's/^window //p' "$d/look")"
  read -r _ _ _ r1 g1 b1 <<<"$(grep '^pixel 30 20 ' "$d/look")"
  read -r _ _ _ r2 g2 b2 <<<"$(grep '^pixel 55 50 ' "$d/look")"
  [ -n "$gw" ] && [ "$x $y $w $h" = "$gx $gy $gw $gh" ] && navy "$r1" "$g1" "$b1" &&
    yellow "$r2" "$g2" "$b2" && break
  sleep 0.5
done
check "vnc: the right password is taken" "$(grep -qx authenticated "$d/look"; echo $?)"
check "vnc: the window over VNC ($x,$y ${w}x$h) is where X has it ($gx,$gy ${gw}x$gh)" \
  "$([ -n "$gw" ] && [ "$x $y $w $h" = "$gx $gy $gw $gh" ]; echo $?)"
check "vnc: the logo's navy ($r1 $g1 $b1)" "$(navy "$r1" "$g1" "$b1"; echo $?)"
check "vnc: the logo's yellow ($r2 $g2 $b2)" "$(yellow "$r2" "$g2" "$b2"; echo $?)"

"$viewer" "$port" "$password" click 86 305 >"$d/click" 2>&1
check "vnc: clicks update Firmware ($(tail -n1 "$d/click"))" "$(grep -qx 'clicked 86 305' "$d/click"
  echo $?)"
# The last record goes unanswered by design; once it is passed over, the
# update ends and its "ACK n" label (at 360,124, 120x17) hides.
for _ in $(seq 600); do grep -q '^record pn 457 ' "$d/device" && break; sleep 0.1; done
for _ in $(seq 120); do
  "$viewer" "$port" "$password" colours 360 124 120 17 >"$d/label" 2>&1
  grep -q '^colours .* 1$' "$d/label" && break
  sleep 0.5
done

# The password shows in no process's command line, and the file that
# handed it to the server is gone or for its owner only.
# (ps has ended before grep, which holds the password, starts.)
ps -eo args >"$d/ps"
check "vnc: the password is in no command line" "$(! grep -qF -- "$password" "$d/ps"; echo $?)"
passwd_file=$(ps -o args= --ppid "$script" | sed -n 's/.*-passwdfile \(rm:\|read:\)\{0,1\}\([^ ]*\).*/\2/p')
check "vnc: the password file (${passwd_file:-none}) is gone or its owner's only" \
  "$([ ! -e "${passwd_file:-/nonexistent}" ] ||
    [ "$(stat -c %a "$passwd_file" | cut -c2-)" = 00 ]; echo $?)"

kill -INT -- "-$script"
for _ in $(seq 300); do [ -s "$d/rc" ] && break; sleep 0.1; done
rc=$(cat "$d/rc" 2>/dev/null || echo none)
[ "$rc" = none ] && kill -KILL -- "-$script" 2>/dev/null
check "vnc: Ctrl+C ends the script (exit code $rc)" "$([ "$rc" = 0 ]; echo $?)"
check_log "vnc" "$d" 'Release Ok\r\nVersion ARM:  1.73.0  SVN: 11\r\nconnecting...\r\nconnection established\r\nFirmware transfered\r\nupdate finished\r\n'
first_sends=$(grep -c '^record pn [0-9]* ac [0-9]* sends 1' "$d/device")
check "vnc: the script's device got 458 records, each once (got $first_sends)" \
  "$(grep -q '^zq-simdevice: 458 records received' "$d/device" && [ "$first_sends" = 458 ]
  echo $?)"
left=
for pid in $servers; do kill -0 "$pid" 2>/dev/null && left+=" $(ps -o args= -p "$pid")"; done
check "vnc: x11vnc, Xvfb and the device are stopped (left:${left:- none})" \
  "$([ -n "$servers" ] && [ -z "$left" ]; echo $?)"
# None is left behind, whatever failed.
for pid in $servers; do kill -KILL "$pid" 2>/dev/null; done
