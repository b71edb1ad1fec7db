#!/usr/bin/env bash
# How long `qwed FILE` takes to hand a file to a running editor: starts the
# built editor headless with private folders, then times N hand-overs of the
# same file (the editor selects the open document again each time).
#   bench/qwed_handover.sh [BUILD_DIR] [N]
set -euo pipefail
build="${1:-build}"; n="${2:-100}"
home=$(mktemp -d)
pid=
trap '[[ -n "$pid" ]] && kill -KILL "$pid" 2>/dev/null; rm -rf "$home"' EXIT
export XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" TMPDIR="$home/tmp"
unset XDG_RUNTIME_DIR
export QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1
mkdir -p "$TMPDIR"
echo hello > "$home/file.txt"
"$build/app/quillwen" >/dev/null 2>&1 &
pid=$!
for _ in $(seq 1 300); do [[ -S "$XDG_CACHE_HOME/quillwen-text-editor/quillwen-text-editor.socket" ]] && break; sleep 0.1; done
sleep 3  # launch finished, page loaded
"$build/app/qwed" "$home/file.txt"
start=$(date +%s%N)
for _ in $(seq 1 "$n"); do "$build/app/qwed" "$home/file.txt"; done
end=$(date +%s%N)
echo "qwed hand-over: $(( (end - start) / n / 1000 )) µs per call (mean of $n, editor running)"
