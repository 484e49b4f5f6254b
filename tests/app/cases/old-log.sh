# A real-window case, sourced by RealWindow.sh.

# An old output.txt that cannot be deleted at start (its folder read-only:
#   for root a read-only mount of it, in a mount namespace of the tool's
#   own) stays, and stderr says so, naming it and the system's reason; the
#   window opens as always, and a signal still ends the tool.
d=$work/old-log
mkdir -p "$d"
printf 'an earlier run\r\n' >"$d/output.txt"
if [ "$(id -u)" = 0 ]; then
  reason="Read-only file system"
  # shellcheck disable=SC2016
  launcher=(unshare -m sh -c 'mount --bind -o ro "$PWD" "$PWD" && cd "$PWD" && exec "$@"' sh)
else
  reason="Permission denied"
  chmod 555 "$d"
fi
start_tool "$d" "$demo_key"
launcher=()
check "old log: the window shows" "$([ -n "$(window_of "$d")" ]; echo $?)"
said="zq-update-tool: Cannot delete the old log \"$d/output.txt\": $reason. It is not this run's log."
check "old log: said on stderr" "$(grep -qxF -- "$said" "$d/stderr"; echo $?)"
kill -s TERM "$(cat "$d/pid")"
rc=$(wait_rc "$d" 30)
end_tool "$d"
chmod 755 "$d"
check "old log: SIGTERM ends it (exit code $rc)" "$([ "$rc" = 0 ]; echo $?)"
check_log "old log: the old one stays" "$d" 'an earlier run\r\n'

# One that can be deleted goes, without a word.
d=$work/old-log-deleted
mkdir -p "$d"
printf 'an earlier run\r\n' >"$d/output.txt"
start_tool "$d" "$demo_key" /t01
rc=$(wait_rc "$d" 60)
end_tool "$d"
check "old log deleted: ends by its time-out (exit code $rc)" "$([ "$rc" = 0 ]; echo $?)"
check "old log deleted: nothing said" "$(! grep -q 'zq-update-tool' "$d/stderr"; echo $?)"
check_log "old log deleted" "$d" 'Release Ok\r\ntimeout\r\n'
