#!/bin/sh
# Usage: with_keyring.sh CMD [ARGS...]
#
# Runs CMD on a session bus of its own where a fresh gnome-keyring, unlocked
# with a random password, is the Secret Service. HOME, XDG_DATA_HOME and
# XDG_RUNTIME_DIR point into a temporary directory that is removed at the end,
# together with the bus, the keyring daemon and anything else started there.
# Exits with CMD's status.
set -eu

if [ "$#" -eq 0 ]; then
    echo "usage: $0 CMD [ARGS...]" >&2
    exit 2
fi
for tool in dbus-run-session dbus-send gnome-keyring-daemon; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "with_keyring.sh: $tool is missing (scripts/setup installs it)" >&2
        exit 2
    fi
done

dir=$(mktemp -d "${TMPDIR:-/tmp}/varnel-keyring.XXXXXX")
session_pid=

# The processes of this session: every one whose HOME is the temporary
# directory (zombies have no environment left and do not count).
session_processes() {
    for environ in /proc/[0-9]*/environ; do
        if grep -qzxF "HOME=$dir" "$environ" 2>/dev/null; then
            pid=${environ#/proc/}
            echo "${pid%/environ}"
        fi
    done
}

cleanup() {
    status=$?
    trap - EXIT INT TERM HUP
    if [ -n "$session_pid" ]; then
        kill "$session_pid" 2>/dev/null || true
    fi
    # dbus-run-session ends the bus, and the keyring daemon leaves with its
    # bus; whatever is still there after a moment is ended here.
    stray=
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        stray=$(session_processes)
        [ -z "$stray" ] && break
        sleep 0.1
    done
    if [ -n "$stray" ]; then
        echo "with_keyring.sh: ending leftover processes:" $stray >&2
        kill $stray 2>/dev/null || true
        sleep 0.5
        stray=$(session_processes)
        if [ -n "$stray" ]; then
            kill -KILL $stray 2>/dev/null || true
            sleep 0.2
        fi
        if [ -n "$(session_processes)" ]; then
            echo "with_keyring.sh: processes still left:" $(session_processes) >&2
            [ "$status" -eq 0 ] && status=1
        fi
    fi
    rm -rf "$dir"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

mkdir -m 700 "$dir/run" "$dir/share"
password=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')

# Inside the bus: the keyring daemon in the foreground (so that it stays a
# child, which can be ended by its process id), CMD only once the daemon owns
# the Secret Service's name (otherwise the bus would start a second, locked
# daemon for CMD's first call). The daemon's chatter (it warns about every
# overwritten item) goes to a log that is shown only when something failed.
# shellcheck disable=SC2016
inner='
printf %s "$KEYRING_PASSWORD" |
    gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>"$HOME/keyring.log" &
daemon=$!
unset KEYRING_PASSWORD
owned=false
i=0
while [ "$i" -lt 100 ]; do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
        grep -q "boolean true"; then
        owned=true
        break
    fi
    if ! kill -0 "$daemon" 2>/dev/null; then
        break
    fi
    sleep 0.05
    i=$((i + 1))
done
if [ "$owned" != true ]; then
    echo "with_keyring.sh: gnome-keyring-daemon did not start" >&2
    cat "$HOME/keyring.log" >&2
    kill "$daemon" 2>/dev/null
    exit 2
fi
status=0
"$@" || status=$?
if [ "$status" -ne 0 ] && [ -s "$HOME/keyring.log" ]; then
    echo "with_keyring.sh: gnome-keyring-daemon said:" >&2
    cat "$HOME/keyring.log" >&2
fi
kill "$daemon" 2>/dev/null
wait "$daemon" 2>/dev/null
exit "$status"
'

status=0
env HOME="$dir" XDG_DATA_HOME="$dir/share" XDG_RUNTIME_DIR="$dir/run" \
    KEYRING_PASSWORD="$password" \
    dbus-run-session -- sh -c "$inner" with_keyring.sh "$@" &
session_pid=$!
wait "$session_pid" || status=$?
session_pid=
exit "$status"
