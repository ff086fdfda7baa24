#!/usr/bin/env bash
# The part of window_smoke.sh that runs inside the X display.
set -uo pipefail
client=$1
tool=$2
server_dir=$3
artifacts=$4
unset QT_QPA_PLATFORM
log=$(mktemp)
server_pid=
client_pid=

cleanup() {
    [ -n "$client_pid" ] && kill "$client_pid" 2>/dev/null
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
    wait 2>/dev/null
    rm -f "$log"
}
trap cleanup EXIT

here=$(cd "$(dirname "$0")" && pwd)
. "$here/smoke_lib.sh"

stop_client() {
    kill "$client_pid" 2>/dev/null
    wait "$client_pid" 2>/dev/null
    client_pid=
}

start_server || exit 1

echo "== first start: nothing stored"
"$client" &
client_pid=$!
if ! wait_for window_is_up; then
    echo "no window titled \"Project Varnel Hux\" appeared"
    exit 1
fi
sleep 1
screenshot first_start.png
stop_client
if grep -q '^connected ' "$log"; then
    echo "the first start connected somewhere without an address"
    exit 1
fi
echo "window \"Project Varnel Hux\" is up"

echo "== second start: a stored record"
record=$(settings_record smoke)
if ! "$tool" write settings "$record"; then
    echo "could not store the settings record"
    exit 1
fi
"$client" &
client_pid=$!
if ! wait_for grep -q '^connected ' "$log"; then
    echo "the client did not connect to the stored server"
    cat "$log"
    exit 1
fi
wait_for window_is_up
sleep 1
screenshot restored_start.png

echo "== the shell with real input: drawer, both panels, the new-channel dialog"
window=$(xdotool search --name "Project Varnel Hux" | head -n 1)
xdotool windowmove --sync "$window" 0 0
xdotool windowsize --sync "$window" 1200 800
sleep 1
click() {
    xdotool mousemove --sync "$1" "$2" click 1
    sleep 1
}
# The bar is 56 high: the menu control in front of the grey strip at its
# left, the channel button right of the strip, the user button at the right.
click 20 28
screenshot drawer.png
xdotool key Escape
sleep 1
click 150 28
click 1150 28
screenshot panels.png
# "+ New Channel", the only row of the channel panel: this server has no
# messages, so no channel.
click 100 101
screenshot new_channel.png
xdotool type --delay 50 "smoke-room"
xdotool key Return
sleep 1
screenshot new_channel_made.png
if ! kill -0 "$client_pid" 2>/dev/null; then
    echo "the client ended while it was being used"
    exit 1
fi
stop_client
if [ "$("$tool" read settings)" != "$record" ]; then
    echo "the stored record changed"
    exit 1
fi
echo "connected to the stored server at once"
