#!/usr/bin/env bash
# A whole call from the users' first clicks: two real clients, each with a
# sound server of its own whose microphone plays a known tone (440 Hz for
# "ann", 660 Hz for "bob") and whose speaker is recorded, connect to the
# reference servers. Each opens its channel panel and clicks "Join Call";
# each one's speaker must then carry the other's tone and not its own. Then
# ann clicks "Leave Call", and bob must stop playing her. Screenshots go to
# the artifacts folder.
#
# Runs in a network namespace with only loopback, in an X server:
#   in_loopback_namespace.sh with_xvfb.sh call_smoke.sh CLIENT KEYCHAIN_TOOL SERVER_DIR ARTIFACTS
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
background=()

cleanup() {
    for pid in "${background[@]}" $server_pid; do
        kill "$pid" 2>/dev/null
    done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

. "$here/smoke_lib.sh"

fail() {
    echo "$1"
    for name in ann bob; do
        echo "--- $name's output"
        tail -n 30 "$work/$name.log" 2>/dev/null
    done
    for name in ann bob; do
        echo "--- $name plays"
        pactl --server="unix:$work/$name/native" list sink-inputs 2>/dev/null |
            grep -E "Sink Input|media.name|application.name|media.role|Corked"
    done
    screenshot call_failed.png
    exit 1
}

# A sound server for one user: a null sink as the speaker, another fed with
# a tone (not live, so it never glitches) behind the default source.
start_sound() {
    local name=$1 frequency=$2 dir=$work/$1
    mkdir -p "$dir/home" "$dir/run"
    cat >"$dir/default.pa" <<PA
load-module module-native-protocol-unix socket=$dir/native auth-anonymous=1
load-module module-null-sink sink_name=speaker rate=48000 channels=2
load-module module-null-sink sink_name=micfeed rate=48000 channels=1
load-module module-remap-source source_name=mic master=micfeed.monitor channels=1
set-default-sink speaker
set-default-source mic
PA
    HOME=$dir/home XDG_RUNTIME_DIR=$dir/run pulseaudio -n -F "$dir/default.pa" \
        --daemonize=no --exit-idle-time=-1 --use-pid-file=no --realtime=no \
        --high-priority=no --disable-shm=yes >"$dir/pulse.log" 2>&1 &
    background+=($!)
    wait_for pactl --server="unix:$dir/native" info >/dev/null 2>&1 ||
        fail "the sound server of $name did not start"
    gst-launch-1.0 -q audiotestsrc wave=sine freq="$frequency" volume=0.25 \
        ! audio/x-raw,rate=48000,channels=1 \
        ! pulsesink device=micfeed server="unix:$dir/native" >/dev/null 2>&1 &
    background+=($!)
}

playing() {  # whether a stream plays on the user's speaker (not the tone feed,
    # not the chime's player, which waits corked for a message)
    local server="unix:$work/$1/native" speaker
    speaker=$(pactl --server="$server" list short sinks 2>/dev/null | awk '$2 == "speaker" { print $1 }')
    [ -n "$speaker" ] && pactl --server="$server" list sink-inputs 2>/dev/null | awk -v s="$speaker" '
        /^Sink Input #/ { on = 0 }
        $1 == "Sink:" { on = ($2 == s) }
        $1 == "Corked:" && on && $2 == "no" { found = 1 }
        END { exit !found }'
}

silent() {
    ! playing "$1"
}

# The client of one user, on its own session bus and keyring, its sound
# going to its own sound server. Sets the user's window id.
start_client() {
    local name=$1
    PULSE_SERVER="unix:$work/$name/native" "$support/with_keyring.sh" sh -c \
        "\"\$0\" write settings '$(settings_record "$name")' && exec \"\$1\"" \
        "$tool" "$client" >"$work/$name.log" 2>&1 &
    background+=($!)
    wait_for windows_more_than "$known_windows" || fail "the window of $name did not appear"
    local window
    window=$(xdotool search --name "Project Varnel Hux" | grep -vxF -f <(printf '%s\n' $known_windows) | head -n 1)
    known_windows="$known_windows $window"
    eval "window_$name=$window"
    xdotool windowmove --sync "$window" 0 0
    xdotool windowsize --sync "$window" 1200 800
}

known_windows=""
windows_more_than() {
    local count
    count=$(xdotool search --name "Project Varnel Hux" 2>/dev/null | wc -l)
    [ "$count" -gt "$(echo $1 | wc -w)" ]
}

# Where the call panel's buttons are in a 1200 x 800 window with the channel
# panel shown: at the foot of the panel, under the channel list.
JOIN_X=119
JOIN_Y=708
LEAVE_X=119
LEAVE_Y=763

# A click at a point of one user's window, brought to the front first.
click() {
    local window=$1 x=$2 y=$3
    xdotool windowraise "$window"
    xdotool mousemove --sync --window "$window" "$x" "$y" click 1
}

# How strongly each tone sounds in two seconds of the user's speaker:
# prints "<power at 440 Hz> <power at 660 Hz>".
tones_heard() {
    local name=$1 file=$work/$1.raw
    timeout 2 parec --server="unix:$work/$name/native" -d speaker.monitor \
        --rate=48000 --channels=1 --format=s16le --raw >"$file" 2>/dev/null
    node "$support/tone_power.js" "$file" 48000 440 660
}

start_server || fail "no server"
wait_for grep -q '^call listening ' "$log" || fail "the call server did not start"
start_sound ann 440
start_sound bob 660
start_client ann
start_client bob
wait_for grep -q "^connected " "$log" || fail "no client connected"
silent ann && silent bob || fail "something plays before anyone joined"

# The channel button is in the bar, the call panel under the channel list.
for name in ann bob; do
    window=$(eval echo "\$window_$name")
    click "$window" 150 28
    sleep 1
done
screenshot call_panels.png
click "$window_ann" "$JOIN_X" "$JOIN_Y"
wait_for grep -q "Client is alone" "$work/ann.log" || fail "ann did not get into the call"
click "$window_bob" "$JOIN_X" "$JOIN_Y"
for _ in 1 2 3; do
    wait_for playing ann && wait_for playing bob && break
done
playing ann && playing bob || fail "the two never heard each other"
sleep 3  # past the first packets, while the jitter buffers settle
read -r ann440 ann660 < <(tones_heard ann)
read -r bob440 bob660 < <(tones_heard bob)
xdotool windowraise "$window_bob"
screenshot call_joined.png
echo "ann hears 440 Hz: $ann440, 660 Hz: $ann660; bob hears 440 Hz: $bob440, 660 Hz: $bob660"
node -e '
const [a440, a660, b440, b660] = process.argv.slice(1).map(Number);
// Each hears the other far above its own tone, and loud enough to be sound.
const ok = a660 > 10 * a440 && b440 > 10 * b660 && a660 > 100 && b440 > 100;
process.exit(ok ? 0 : 1);
' "$ann440" "$ann660" "$bob440" "$bob660" || fail "each must hear the other's tone"

click "$window_ann" "$LEAVE_X" "$LEAVE_Y"
for _ in 1 2 3; do
    wait_for silent ann && wait_for silent bob && break
done
silent ann || fail "ann still plays bob after leaving"
silent bob || fail "bob still plays ann after she left"
xdotool windowraise "$window_ann"
screenshot call_left.png
echo "both heard each other; bob dropped ann when she left"
