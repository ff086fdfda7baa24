#!/bin/sh
# Usage: with_xvfb.sh CMD [ARGS...]
#
# Runs CMD in an X server of its own (Xvfb, one 1280x800 screen, on a free
# display number), with Qt on its X platform instead of the offscreen one the
# tests are given by default. Exits with CMD's status.
set -eu

if [ "$#" -eq 0 ]; then
    echo "usage: $0 CMD [ARGS...]" >&2
    exit 2
fi
if ! command -v xvfb-run >/dev/null 2>&1; then
    echo "with_xvfb.sh: xvfb-run is missing (scripts/setup installs it)" >&2
    exit 2
fi
unset QT_QPA_PLATFORM
exec xvfb-run -a -s "-screen 0 1280x800x24" "$@"
