# A real-window case, sourced by RealWindow.sh.

# The log list follows its newest line: an update whose one record the
#   device never takes logs 21 lines, more than the list shows at once, and
#   ends with "Update failed". Once it has ended, the list shows its last
#   line without anyone scrolling: turning the wheel down changes nothing
#   that the list shows, while turning it up does.
d=$work/log-follows
start_device "$d" --drop 10:9
start_tool "$d" "$demo_key" /i127.0.0.1 /m0A1B2C
click_update "$d"
# The ninth send of record 10 is the last one: its wait ends the update.
for _ in $(seq 600); do grep -q '^record pn 10 .* sends 9' "$d/device" && break; sleep 0.1; done
sleep 1
shot_list "$d" "$d/after-update"
check "log follows: the list settles after the update" "$?"
wheel_list "$d" 10 down
shot_list "$d" "$d/wheel-down"
check "log follows: the list already showed its end (scrolling down changed nothing)" \
  "$(cmp -s "$d/after-update" "$d/wheel-down"; echo $?)"
wheel_list "$d" 10 up
shot_list "$d" "$d/wheel-up"
check "log follows: the list holds more than it shows (scrolling up changed it)" \
  "$(! cmp -s "$d/after-update" "$d/wheel-up"; echo $?)"
term_ends_it "$d" "log follows" \
  "$(printf 'Release Ok\\r\\nconnecting...\\r\\nconnection established\\r\\n'
     for n in 1 2 3 4 5 6 7 8; do printf 'timeout (2 19 10 457)\\r\\nretry %s of 8\\r\\n' "$n"; done
     printf 'timeout (2 19 10 457)\\r\\nUpdate failed\\r\\n')"
stop_device "$d"
