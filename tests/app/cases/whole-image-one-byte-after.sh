# A real-window case, sourced by RealWindow.sh.

# What counts as a whole image, picked in the dialog: the end mark followed
#   by one byte ends a whole image.
image_case one-byte-after 2 'E\x00' '' '570\r\nok\r\nconnection established\r\nApp transfered'
