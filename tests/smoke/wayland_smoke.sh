#!/usr/bin/env bash
# The first window on Wayland: Qt's wayland platform on weston's headless
# backend (1280x800, pixman renderer) with weston's desktop shell and its
# panel. The client draws its own title bar and learns nothing of the panel,
# yet must not be taller than the room the panel leaves: the composer's send
# button at the window's bottom must be seen whole on the screen (weston's
# screenshooter). Runs on a session bus with a fresh keyring:
#
#   with_keyring.sh wayland_smoke.sh CLIENT KEYCHAIN_TOOL SERVER_DIR ARTIFACTS
#
# Screenshot: wayland.png.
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
weston_pid=

cleanup() {
    for pid in $client_pid $weston_pid $server_pid; do
        kill "$pid" 2>/dev/null
    done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

. "$here/smoke_lib.sh"

for program in weston weston-screenshooter; do
    if ! command -v "$program" >/dev/null 2>&1; then
        echo "$program is missing (scripts/setup installs weston)"
        exit 1
    fi
done
export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DISPLAY
# --debug lets the screenshooter take pictures.
weston --backend=headless-backend.so --use-pixman --width=1280 --height=800 \
    --socket=wayland-smoke --debug >"$work/weston.log" 2>&1 &
weston_pid=$!
export WAYLAND_DISPLAY=wayland-smoke
shell_is_up() {
    grep -q "launching '.*weston-desktop-shell'" "$work/weston.log"
}
if ! wait_for test -S "$XDG_RUNTIME_DIR/wayland-smoke" || ! wait_for shell_is_up; then
    echo "weston did not start"
    cat "$work/weston.log"
    exit 1
fi

start_server || exit 1
"$tool" write settings "$(settings_record wayland)" || exit 1
QT_QPA_PLATFORM=wayland "$client" >"$work/client.log" 2>&1 &
client_pid=$!
if ! wait_for grep -q '^connected ' "$log"; then
    echo "the client did not connect to the stored server"
    cat "$log" "$work/client.log"
    exit 1
fi

# Takes a screenshot into $work/shot.png, or fails.
shoot() {
    rm -f "$work"/wayland-screenshot-*.png
    (cd "$work" && timeout 10 weston-screenshooter >/dev/null 2>&1) || return 1
    mv "$work"/wayland-screenshot-*.png "$work/shot.png" 2>/dev/null
}
# The send button: a circle 50 across in the accent colour (0xFF4463B3),
# alone in the lower half of the screen's right 100 columns (no user panel
# is shown; the bar's buttons are at the top).
send_button_pixels() {
    pngtopnm "$work/shot.png" | pnmcut 1180 400 100 400 | pamdepth 255 | pnmtoplainpnm |
        tr -s ' \n' '\n\n' | grep -v '^$' | tail -n +5 | paste -d ' ' - - - |
        awk '$1 >= 64 && $1 <= 72 && $2 >= 95 && $2 <= 103 && $3 >= 175 && $3 <= 183 { n++ }
             END { print n + 0 }'
}
# The whole circle but its icon.
whole=1600
pixels=0
for _ in $(seq 1 20); do
    if shoot; then
        pixels=$(send_button_pixels)
        [ "$pixels" -ge "$whole" ] && break
    fi
    sleep 0.5
done
[ -f "$work/shot.png" ] && cp "$work/shot.png" "$artifacts/wayland.png"
echo "$pixels pixels of the send button's colour in the lower right of the screen"
if [ "$pixels" -lt "$whole" ]; then
    echo "the composer's send button is not wholly on the screen: the window is taller than the room below weston's panel"
    exit 1
fi
if ! kill -0 "$client_pid" 2>/dev/null; then
    echo "the client ended"
    cat "$work/client.log"
    exit 1
fi
