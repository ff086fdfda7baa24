#!/usr/bin/env bash
# The first window under a real window manager (openbox, which draws a title
# bar and borders): the frame lies wholly on the screen, and so does the
# composer at the window's bottom, whose send button must be seen drawn
# there. Runs in an X server and on a session bus with a fresh keyring:
#
#   with_keyring.sh with_xvfb.sh window_manager_smoke.sh CLIENT KEYCHAIN_TOOL SERVER_DIR ARTIFACTS
#
# Screenshot: window_manager.png.
set -uo pipefail
client=$1
tool=$2
server_dir=$3
artifacts=$4
mkdir -p "$artifacts"
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
log=$work/server.log
server_pid=
client_pid=
wm_pid=

cleanup() {
    for pid in $client_pid $wm_pid $server_pid; do
        kill "$pid" 2>/dev/null
    done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

. "$here/smoke_lib.sh"

if ! command -v openbox >/dev/null 2>&1; then
    echo "openbox is missing (scripts/setup installs it)"
    exit 1
fi
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
wm_is_up() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}
if ! wait_for wm_is_up; then
    echo "openbox did not start"
    cat "$work/openbox.log"
    exit 1
fi

start_server || exit 1
"$tool" write settings "$(settings_record framed)" || exit 1
"$client" >"$work/client.log" 2>&1 &
client_pid=$!
if ! wait_for window_is_up; then
    echo "no window titled \"Project Varnel Hux\" appeared"
    cat "$work/client.log"
    exit 1
fi
if ! wait_for grep -q '^connected ' "$log"; then
    echo "the client did not connect to the stored server"
    cat "$log"
    exit 1
fi
window=$(xdotool search --name "Project Varnel Hux" | head -n 1)
frame_is_known() {
    xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '='
}
wait_for frame_is_known
# The window places itself once more when the manager tells the frame.
sleep 2
screenshot window_manager.png

read -r screen_width screen_height < <(xwininfo -root | awk '/^  Width:/ {w=$2} /^  Height:/ {h=$2} END {print w, h}')
read -r x y width height < <(xwininfo -id "$window" |
    awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4}
         /^  Width:/ {w=$2} /^  Height:/ {h=$2} END {print x, y, w, h}')
# left, right, top, bottom
read -r left right top bottom < <(xprop -id "$window" _NET_FRAME_EXTENTS |
    sed 's/.*= *//; s/,/ /g')
echo "screen ${screen_width}x${screen_height}; window ${width}x${height} at $x,$y; frame $left $right $top $bottom"
status=0
if [ "$top" -le 0 ]; then
    echo "the window manager drew no title bar"
    status=1
fi
if [ $((x - left)) -lt 0 ] || [ $((y - top)) -lt 0 ] ||
    [ $((x + width + right)) -gt "$screen_width" ] || [ $((y + height + bottom)) -gt "$screen_height" ]; then
    echo "the frame does not lie wholly on the screen"
    status=1
fi

# The composer's send button, a circle in the accent colour (0xFF4463B3) in
# the window's bottom right corner (no user panel is shown), drawn on the
# screen: the corner must lie on the screen and hold most of a circle of 50.
corner_x=$((x + width - 70))
corner_y=$((y + height - 70))
if [ "$corner_x" -lt 0 ] || [ "$corner_y" -lt 0 ] ||
    [ $((corner_x + 70)) -gt "$screen_width" ] || [ $((corner_y + 70)) -gt "$screen_height" ]; then
    echo "the composer's corner lies off the screen"
    status=1
else
    accent=$(xwd -root -silent | xwdtopnm 2>/dev/null | pnmcut "$corner_x" "$corner_y" 70 70 | pamdepth 255 |
        pnmtoplainpnm | tr -s ' \n' '\n\n' | grep -v '^$' | tail -n +5 | paste -d ' ' - - - |
        awk '$1 >= 64 && $1 <= 72 && $2 >= 95 && $2 <= 103 && $3 >= 175 && $3 <= 183 { n++ }
             END { print n + 0 }')
    echo "$accent pixels of the send button's colour in the window's bottom right corner"
    if [ "$accent" -lt 1000 ]; then
        echo "the composer's send button is not drawn on the screen"
        status=1
    fi
fi
if ! kill -0 "$client_pid" 2>/dev/null; then
    echo "the client ended"
    status=1
fi
exit "$status"
