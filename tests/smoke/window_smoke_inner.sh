#!/usr/bin/env bash
# The part of window_smoke.sh that runs inside the X display.
set -uo pipefail
binary=$1
artifacts=$2
unset QT_QPA_PLATFORM
"$binary" &
pid=$!
found=""
for _ in $(seq 1 100); do
    if xwininfo -root -tree 2>/dev/null | grep -q '"Project Varnel Hux"'; then
        found=yes
        break
    fi
    sleep 0.1
done
sleep 0.5
xwd -root -silent 2>/dev/null | xwdtopnm 2>/dev/null | pnmtopng > "$artifacts/window_smoke.png" 2>/dev/null || true
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
if [ -z "$found" ]; then
    echo "no window titled \"Project Varnel Hux\" appeared"
    exit 1
fi
echo "window \"Project Varnel Hux\" is up"
