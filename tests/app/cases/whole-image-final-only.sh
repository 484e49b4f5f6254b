# A real-window case, sourced by RealWindow.sh.

# What counts as an update, picked in the dialog: records with ac 3 alone,
#   which the device never answers, are none (the first waits its 18.9 s).
image_case final-only 3 'E\x00\x00\x00' --silent \
  '572\r\nok\r\nno connection possible in time\r\nno connection possible in time\r\nUpdate failed'
