#!/usr/bin/env bash
# Starts the client in a real X server (Xvfb). Runs inside a session bus with
# a fresh keyring (tests/support/with_keyring.sh).
#
#   window_smoke.sh CLIENT KEYCHAIN_TOOL SERVER_DIR ARTIFACTS
#
# 1. First start, nothing stored: the window titled "Project Varnel Hux"
#    appears (screenshot first_start.png shows the server prompt).
# 2. A record naming the reference server is stored; the next start connects
#    to it without being asked (screenshot restored_start.png).
set -euo pipefail
client=$1
tool=$2
server_dir=$3
artifacts=$4
mkdir -p "$artifacts"
here=$(cd "$(dirname "$0")" && pwd)
exec xvfb-run -a -s "-screen 0 1280x800x24" \
    "$here/window_smoke_inner.sh" "$client" "$tool" "$server_dir" "$artifacts"
