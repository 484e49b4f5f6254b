# A real-window case, sourced by RealWindow.sh.

# A stderr that is gone harms nothing: stdout and stderr a pipe whose
#   reader has gone, or stderr closed. The error of the update writes to
#   it (and so may Qt's warnings); the time-out still ends the tool.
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
