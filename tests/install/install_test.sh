#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks what lands there: exactly
# the program, its desktop entry and its icon (every PNG size and the SVG),
# each PNG as large as the folder it is in says.
#
#   install_test.sh CMAKE BUILD_DIR
set -euo pipefail
cmake=$1
build=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

"$cmake" --install "$build" --prefix "$prefix" >/dev/null

expected=(
    bin/varnel-hux
    share/applications/varnel-hux.desktop
    share/icons/hicolor/scalable/apps/varnel-hux.svg
)
sizes=(16 24 32 48 64 128 256 512)
for size in "${sizes[@]}"; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/varnel-hux.png")
done

installed=$(cd "$prefix" && find . \( -type f -o -type l \) -printf '%P\n' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
if [ "$installed" != "$wanted" ]; then
    echo "the installed files differ from the expected list (< installed, > expected):"
    diff <(echo "$installed") <(echo "$wanted") || true
    exit 1
fi

if [ ! -x "$prefix/bin/varnel-hux" ]; then
    echo "bin/varnel-hux is not executable"
    exit 1
fi

# A PNG's width and height are the two big-endian 32-bit numbers at bytes
# 16 to 23 (its IHDR chunk).
png_size() {
    od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }'
}
for size in "${sizes[@]}"; do
    file="$prefix/share/icons/hicolor/${size}x${size}/apps/varnel-hux.png"
    actual=$(png_size "$file")
    if [ "$actual" != "${size}x${size}" ]; then
        echo "the ${size}x${size} icon is $actual"
        exit 1
    fi
done
echo "installed exactly: $(echo "$wanted" | tr '\n' ' ')"
