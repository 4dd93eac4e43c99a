#!/usr/bin/env bash
# Builds the demo game's installer directory with brannic-pack.
#
#   examples/demo-game/build.sh OUT_DIR
#
# writes OUT_DIR/resources/ (the resource tree the first start extracts into
# <persistent>/brannic/: files.txt, the encrypted script bundles android/*.lab and the UI
# bundle ui/demo_ui.vexel3d) and OUT_DIR/app/ (the app directory: Resources/Lua_LFV2 with
# the embedded Main.lua, and StreamingAssets/ with brannic0.pkg, brannic1.pkg,
# pkgInfo.txt and GameConfig.ini). Both folders are made anew; nothing else in OUT_DIR is
# touched.
#
# Environment: BRANNIC_PACK (the brannic-pack program; default: the debug build's),
# BRANNIC_CONTENT_KEY (the content key; default: the shell's default key),
# DEMO_PLATFORM (android, ios or windows; default android), DEMO_PKG_VERSION (the
# package version; default 1).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
if [ $# -ne 1 ] || [ -z "$1" ]; then
    echo "usage: $0 OUT_DIR" >&2
    exit 2
fi
out="$1"
pack="${BRANNIC_PACK:-$here/../../build/debug/apps/brannic-pack/brannic-pack}"
if [ ! -x "$pack" ]; then
    echo "$0: no brannic-pack at $pack (run scripts/build debug, or set BRANNIC_PACK)" >&2
    exit 2
fi
platform="${DEMO_PLATFORM:-android}"
version="${DEMO_PKG_VERSION:-1}"
key_options=()
if [ -n "${BRANNIC_CONTENT_KEY:-}" ]; then
    key_options=(--key-env BRANNIC_CONTENT_KEY)
fi

mkdir -p "$out"
resources="$out/resources"
app="$out/app"
rm -rf "$resources" "$app"
mkdir -p "$resources" "$app"

"$pack" lua bundle "$here/lua/game" "$resources" --platform "$platform" "${key_options[@]}"
"$pack" bundle make "$here/assets/ui" "$resources/ui/demo_ui.vexel3d" --name ui/demo_ui.vexel3d
"$pack" lua embed "$here/lua/embedded" "$app"
"$pack" installer "$app" --resources "$resources" --packages 2 --version "$version" \
    --config "$here/GameConfig.ini"
echo "demo installer: $app"
