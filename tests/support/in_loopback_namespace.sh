#!/bin/sh
# Usage: in_loopback_namespace.sh CMD [ARGS...]
#
# Runs CMD in a network namespace of its own whose only interface is
# loopback, up: whatever CMD sends (ICE, STUN, DNS) reaches nothing outside
# the machine. Root gets a plain network namespace; anyone else one inside a
# user namespace of their own (where they are root). Exits with CMD's status.
set -eu

if [ "$#" -eq 0 ]; then
    echo "usage: $0 CMD [ARGS...]" >&2
    exit 2
fi
for tool in unshare ip; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "in_loopback_namespace.sh: $tool is missing (scripts/setup installs it)" >&2
        exit 2
    fi
done

# In the namespace: loopback up, then CMD in place of the shell.
# shellcheck disable=SC2016
inner='ip link set lo up && exec "$@"'
if [ "$(id -u)" -eq 0 ]; then
    exec unshare --net -- sh -c "$inner" in_loopback_namespace.sh "$@"
else
    exec unshare --map-root-user --net -- sh -c "$inner" in_loopback_namespace.sh "$@"
fi
