#!/usr/bin/env bash
# Writing and sending with real X key events: the real client, connected to
# the reference server as "typist", gets "hello" Enter, "a" Shift+Enter "b"
# Enter, an Enter in the empty field and "done" Enter typed by xdotool. A
# second participant on the JavaScript socket.io client must receive exactly
# "hello", "a\nb" and "done" (nothing for the empty Enter) and typing notices.
# Runs in an X server and on a session bus with a fresh keyring:
#
#   with_keyring.sh with_xvfb.sh composer_smoke.sh CLIENT KEYCHAIN_TOOL SERVER_DIR ARTIFACTS
set -uo pipefail
client=$1
tool=$2
server_dir=$3
artifacts=$4
mkdir -p "$artifacts"
here=$(cd "$(dirname "$0")" && pwd)
support=$(cd "$here/../support" && pwd)
work=$(mktemp -d)
log=$work/server.log
server_pid=
client_pid=
peer_pid=

cleanup() {
    exec 3>&- 2>/dev/null
    for pid in $client_pid $peer_pid $server_pid; do
        kill "$pid" 2>/dev/null
    done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

. "$here/smoke_lib.sh"

start_server || exit 1
"$tool" write settings "$(settings_record typist)" || exit 1
"$client" &
client_pid=$!
if ! wait_for grep -q '^connected ' "$log" || ! wait_for window_is_up; then
    echo "the client did not come up connected"
    cat "$log"
    exit 1
fi

# The second participant: commands on a pipe, one JSON line per event out.
mkfifo "$work/peer.in"
NODE_PATH="$server_dir/node_modules" node "$support/js_peer.js" "http://127.0.0.1:$port" \
    <"$work/peer.in" >"$work/peer.out" 2>"$work/peer.err" &
peer_pid=$!
exec 3>"$work/peer.in"
echo '{"do":"setName","name":"peer"}' >&3
if ! wait_for grep -q '"usernameSend","args":\["peer"\]' "$work/peer.out"; then
    echo "the JavaScript participant did not join"
    cat "$work/peer.out" "$work/peer.err"
    exit 1
fi

window=$(xdotool search --name "Project Varnel Hux" | head -n 1)
xdotool windowmove --sync "$window" 0 0
xdotool windowsize --sync "$window" 1200 800
xdotool windowfocus --sync "$window"
# The field has the keyboard focus from the start: no click needed.
xdotool type --delay 250 "hello"
xdotool key Return
xdotool type --delay 250 "a"
xdotool key shift+Return
xdotool type --delay 250 "b"
screenshot composer_two_lines.png
xdotool key Return
xdotool key Return
xdotool type --delay 250 "done"
xdotool key KP_Enter

# "done" comes last: once it is there, everything typed before has arrived.
if ! wait_for grep -q '"content":"done"' "$work/peer.out"; then
    echo "\"done\" never reached the other participant"
    cat "$work/peer.out"
    screenshot composer_failed.png
    exit 1
fi
screenshot composer_sent.png
received=$(node -e '
const lines = require("fs").readFileSync(process.argv[1], "utf8").split("\n").filter(Boolean);
const events = lines.map((line) => JSON.parse(line));
const texts = events.filter((e) => e.event === "chatMessage").map((e) => e.args[0].content);
const typing = events.filter((e) => e.event === "userTyping" && e.args[0].userName === "typist");
console.log(JSON.stringify({ texts, typing: typing.length > 0 }));
' "$work/peer.out")
expected='{"texts":["hello","a\nb","done"],"typing":true}'
if [ "$received" != "$expected" ]; then
    echo "the other participant received $received, expected $expected"
    exit 1
fi
if ! kill -0 "$client_pid" 2>/dev/null; then
    echo "the client ended while it was being used"
    exit 1
fi
echo "sent exactly what was typed: $received"
