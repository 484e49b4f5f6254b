# A real-window case, sourced by RealWindow.sh.

# What counts as a whole image, picked in the dialog: the end mark as the
#   image's last byte ends a whole image.
image_case last-byte 2 'E' '' '569\r\nok\r\nconnection established\r\nApp transfered'
