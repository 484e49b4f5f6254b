# A real-window case, sourced by RealWindow.sh.

# With no display for the window (DISPLAY unset, or naming no X server;
#   the platform xcb chosen or by default), the tool says so and what to
#   set, and ends with exit code 1 before any window or log.
for display in unset :nonexistent; do
  d=$work/no-display-${display#:}
  (
    if [ "$display" = unset ]; then
      unset DISPLAY
      setting='QT_QPA_PLATFORM="xcb", DISPLAY unset'
    else
      unset QT_QPA_PLATFORM
      export DISPLAY=$display
      setting="QT_QPA_PLATFORM unset, DISPLAY=\"$display\""
    fi
    echo "$setting" >"$d.setting"
    start_tool "$d" "$demo_key" /v
  )
  rc=$(wait_rc "$d" 30)
  end_tool "$d"
  check "DISPLAY $display: exit code 1 (got $rc)" "$([ "$rc" = 1 ]; echo $?)"
  said="zq-update-tool: No display could be opened for the window ($(cat "$d.setting")). Set DISPLAY"
  check "DISPLAY $display: said on stderr" "$(grep -qF -- "$said" "$d/stderr"; echo $?)"
  check "DISPLAY $display: the toolkit's abort is not" \
    "$(! grep -q 'Reinstalling the application' "$d/stderr"; echo $?)"
  check "DISPLAY $display: no log" "$([ ! -e "$d/output.txt" ]; echo $?)"
done
