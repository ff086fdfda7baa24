#!/usr/bin/env bash
# Starts the client in a real X server (Xvfb, inside its own D-Bus session)
# and checks that its window, titled "Project Varnel Hux", appears. Leaves a
# screenshot (PNG) in the artifacts folder given as the second argument.
set -euo pipefail
binary=$1
artifacts=${2:-.}
mkdir -p "$artifacts"
here=$(cd "$(dirname "$0")" && pwd)
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" \
    "$here/window_smoke_inner.sh" "$binary" "$artifacts"
