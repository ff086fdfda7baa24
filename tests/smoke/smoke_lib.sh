# Shared by the smoke scripts that run inside the X display: sourced, not run.
# Expects $log (the server's output file) and sets server_pid and port.

# Waits up to 10 s for a command to succeed.
wait_for() {
    for _ in $(seq 1 100); do
        if "$@"; then
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# grep reads the whole listing: quitting at the first match would end
# xwininfo with SIGPIPE, a failure under pipefail once the tree is long (a
# window manager's windows).
window_is_up() {
    xwininfo -root -tree 2>/dev/null | grep '"Project Varnel Hux"' >/dev/null
}

# A picture of the whole screen in the artifacts folder.
screenshot() {
    xwd -root -silent 2>/dev/null | xwdtopnm 2>/dev/null | pnmtopng >"$artifacts/$1" 2>/dev/null || true
}

# Starts the reference chat server on a free port.
start_server() {
    node "$server_dir/index.js" --port 0 --memory >"$log" 2>&1 &
    server_pid=$!
    if ! wait_for grep -q '^listening ' "$log"; then
        echo "the reference server did not start"
        cat "$log"
        return 1
    fi
    port=$(sed -n 's/^listening \([0-9]*\).*/\1/p' "$log" | head -n 1)
}

# The settings record naming the server on $port and the user name $1.
settings_record() {
    echo "{\"currentServer\": \"http://127.0.0.1:$port/\", \"username\": \"$1\", \"font\": \"\", \"fontSize\": 22.0, \"serverList\": \"[http://127.0.0.1:$port/]\"}"
}
