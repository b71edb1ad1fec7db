#!/usr/bin/env bash
# Installs the build into a staging prefix and runs the installed tree: the
# installed editor must find its pages and open a file, the installed qwed
# must reach it (a file at a line and piped text), and links must reach it
# through the desktop's URL handlers (xdg-open, gio open) once its desktop
# entry is the default for the link scheme. The editor's own session,
# written when it is told to end, shows what it opened.
#   check-staged-install.sh BUILD_DIR STAGE_DIR
set -euo pipefail
build="$1"
stage="$2"
rm -rf "$stage"
cmake --install "$build" --prefix "$stage" >/dev/null

fail() { echo "staged install: $*" >&2; exit 1; }
for f in bin/quillwen bin/qwed share/quillwen-text-editor/editor/editor.html \
         share/applications/org.quillwen.TextEditor.desktop \
         share/metainfo/org.quillwen.TextEditor.metainfo.xml \
         share/icons/hicolor/scalable/apps/org.quillwen.TextEditor.svg \
         share/man/man1/quillwen.1 share/man/man1/qwed.1; do
  [[ -e "$stage/$f" ]] || fail "missing $f"
done

home=$(mktemp -d)
editor_pid=
cleanup() {
  if [[ -n "$editor_pid" ]] && kill -0 "$editor_pid" 2>/dev/null; then kill -KILL "$editor_pid" 2>/dev/null || true; fi
  rm -rf "$home"
}
trap cleanup EXIT
export XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" TMPDIR="$home/tmp"
unset XDG_RUNTIME_DIR
mkdir -p "$TMPDIR" "$home/files"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
[[ $(id -u) -eq 0 ]] && export QTWEBENGINE_DISABLE_SANDBOX=1

printf 'first line\nsecond line\n' > "$home/files/staged notes.txt"
printf 'opened by xdg-open\n' > "$home/files/from xdg-open.txt"
printf 'opened by gio\n' > "$home/files/from gio.txt"
# The desktop finds the installed entry as it would under /usr/share, and runs
# its Exec line from the search path.
export XDG_DATA_DIRS="$stage/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
export PATH="$stage/bin:$PATH"
"$stage/bin/quillwen" >"$home/editor.log" 2>&1 &
editor_pid=$!
# Without XDG_RUNTIME_DIR the editor keeps its socket in a private folder of the cache.
socket="$XDG_CACHE_HOME/quillwen-text-editor/quillwen-text-editor.socket"
for _ in $(seq 1 300); do [[ -S "$socket" ]] && break; sleep 0.1; done
[[ -S "$socket" ]] || fail "the installed editor did not start (log: $(cat "$home/editor.log"))"

(cd "$home/files" && "$stage/bin/qwed" "staged notes.txt:2") || fail "qwed could not hand over a file"
printf 'piped through qwed\n' | "$stage/bin/qwed" || fail "qwed could not hand over piped text"
[[ -z "$(ls "$TMPDIR" | grep '^qwed' || true)" ]] || sleep 1

# Links from other programs: the desktop starts the entry's Exec line, whose
# second instance hands the link to the running editor.
link() { printf 'qwtexteditor://open?path=%s&line=1' "$(printf '%s' "$1" | sed 's/ /%20/g')"; }
xdg-mime default org.quillwen.TextEditor.desktop x-scheme-handler/qwtexteditor
[[ $(xdg-mime query default x-scheme-handler/qwtexteditor) == org.quillwen.TextEditor.desktop ]] \
  || fail "the desktop entry did not become the link handler"
# xdg-open asks the URL handlers only when it sees a display; the editor it
# starts stays on the platform chosen above.
DISPLAY="${DISPLAY:-:0}" xdg-open "$(link "$home/files/from xdg-open.txt")" || fail "xdg-open could not hand over a link"
gio open "$(link "$home/files/from gio.txt")" || fail "gio open could not hand over a link"
# gio starts the handler without waiting for it.
for _ in $(seq 1 150); do pgrep -f "quillwen qwtexteditor:" >/dev/null || break; sleep 0.1; done

# The editor saves everything, unsaved text included, when told to end.
sleep 2
kill -TERM "$editor_pid"
for _ in $(seq 1 150); do kill -0 "$editor_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$editor_pid" 2>/dev/null && fail "the editor did not end on SIGTERM"
editor_pid=

grep -rqF "staged notes.txt" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" || fail "the editor did not open the file"
grep -rqF "from xdg-open.txt" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" || fail "the link from xdg-open did not open its file"
grep -rqF "from gio.txt" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" || fail "the link from gio open did not open its file"
grep -rqF "piped through qwed" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" || fail "the piped text did not become a document"
[[ -z "$(ls "$TMPDIR" | grep '^qwed' || true)" ]] || fail "the piped text's file was left behind"
echo "staged install: installed editor, qwed and links work"
