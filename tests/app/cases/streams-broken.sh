# A real-window case, sourced by RealWindow.sh.

# A stderr that is gone harms nothing: stdout and stderr a pipe whose
#   reader has gone.
gone_stderr_case broken
