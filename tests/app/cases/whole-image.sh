# A real-window case, sourced by RealWindow.sh.

# What counts as a whole image, and as an update, picked in the dialog:
#   the end mark as the image's last byte, or followed by one byte, ends a
#   whole image; one byte left that is not the end mark is a file cut
#   short; records with ac 3 alone, which the device never answers, are no
#   update (the first waits its 18.9 s).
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
