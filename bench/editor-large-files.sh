#!/bin/sh
# Opens generated files of 1, 10 and 50 MB (short and long lines) in the editor
# page through the bridge and prints a Markdown table of the times.
#   bench/editor-large-files.sh [BUILD_DIR] [MB ...]
# QWED_EDITOR_JSON_ONLY=1 sends the texts inside the JSON messages instead of
# the byte path, for comparison.
set -e
build=${1:-build}
[ $# -gt 0 ] && shift
cmake --build "$build" --target app_tool_editor
exec "$build/bench/app_tool_editor" large "${@:-1 10 50}" 2>/dev/null | grep -v '^$'
