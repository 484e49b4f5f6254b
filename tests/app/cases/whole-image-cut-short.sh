# A real-window case, sourced by RealWindow.sh.

# What counts as a whole image, picked in the dialog: one byte left that is
#   not the end mark is a file cut short.
image_case cut-short 2 'P' '' '569\r\nok\r\nconnection established\r\nUpdate failed'
