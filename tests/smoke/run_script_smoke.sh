#!/usr/bin/env bash
# scripts/run leaves nothing behind. Runs inside an X display and a session
# bus of its own (tests/support/with_xvfb.sh, with_keyring.sh).
#
#   run_script_smoke.sh RUN_SCRIPT BUILD_DIR
#
# For each way of ending it, scripts/run is started on BUILD_DIR (built
# already, so it only checks) with the server on a free port; once the window
# is up and the server listens:
# - "stop": TERM to scripts/run ends the client, the server and the script;
# - "client ends": the client's end (TERM to it) ends the server and the script.
set -uo pipefail
run_script=$1
build=$2
unset QT_QPA_PLATFORM
out=$(mktemp)
run_pid=

cleanup() {
    [ -n "$run_pid" ] && kill "$run_pid" 2>/dev/null
    wait 2>/dev/null
    rm -f "$out"
}
trap cleanup EXIT

here=$(cd "$(dirname "$0")" && pwd)
. "$here/smoke_lib.sh"

# Polls a command every 0.1 s until it succeeds or $1 seconds have passed.
wait_up_to() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

# Running and not a zombie (an ended child stays one until it is waited for).
running() {
    local state
    state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
    [[ $state != Z* ]]
}

not_running() {
    ! running "$1"
}

fail() {
    echo "$1"
    echo "--- scripts/run said:"
    cat "$out"
    exit 1
}

for ending in stop "client ends"; do
    echo "== $ending"
    VARNEL_BUILD_DIR=$build VARNEL_PORT=0 "$run_script" >"$out" 2>&1 &
    run_pid=$!
    # Setting up and building normally find nothing to do; a build folder
    # older than its sources is brought up to date first.
    wait_up_to 150 grep -q '^run: \[4/4\]' "$out" || fail "scripts/run did not reach its last step"
    wait_up_to 30 window_is_up || fail "no window titled \"Project Varnel Hux\" appeared"
    wait_up_to 10 grep -q '^listening ' "$out" || fail "the reference server did not start"
    client=$(pgrep -P "$run_pid" -x varnel-hux) || fail "no client among scripts/run's children"
    server=$(pgrep -P "$run_pid" -f 'server/index\.js') || fail "no server among scripts/run's children"

    if [ "$ending" = stop ]; then
        kill -TERM "$run_pid"
    else
        kill -TERM "$client"
    fi
    wait_up_to 20 not_running "$run_pid" || fail "scripts/run did not end ($ending)"
    wait "$run_pid"
    echo "scripts/run ended with status $?"
    run_pid=
    for pid in $client $server; do
        not_running "$pid" || fail "process $pid ($(ps -o args= -p "$pid")) outlived scripts/run ($ending)"
    done
done
echo "scripts/run ended the client and the server both ways"
