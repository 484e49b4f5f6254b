# A real-window case, sourced by RealWindow.sh.

# A stderr that is gone harms nothing: stderr closed.
gone_stderr_case closed
