#!/bin/sh
# Launch times and memory of Quillwen beside the Linux editors users compare
# it with, each under its own virtual display, with a fresh home folder.
#   bench/launch.sh [BUILD_DIR] [RUNS]
# Cases: a one-line file, a 50 MB file (short lines), and for Quillwen also an
# empty session and a session of 20 unsaved-free documents of 1 MB each. Prints
# a Markdown table: the median of RUNS runs (default 3) of the time until the
# screen stopped changing, the CPU time the editor and its child processes had
# used by then, their memory (PSS) at that point, and Quillwen's own
# "editable" time; then the load average and Quillwen's launch steps.
# The peers (kate, mousepad, gedit) are installed from Debian here when
# missing; they are only for this comparison, not dependencies of the project.
set -e
# Both the tool and the editors run on the virtual display, never headless.
unset QT_QPA_PLATFORM
build=${1:-build}
runs=${2:-3}
cmake --build "$build" --target quillwen app_tool_launch >/dev/null
tool="$(cd "$build" && pwd)/bench/app_tool_launch"
quillwen="$(cd "$build" && pwd)/app/quillwen"

missing=""
for p in kate mousepad gedit; do command -v $p >/dev/null || missing="$missing $p"; done
if [ -n "$missing" ]; then
  apt-get install -y --no-install-recommends $missing >/dev/null 2>&1 || \
    echo "could not install:$missing (leaving them out)" >&2
fi

work=$(mktemp -d /tmp/qwed-launch.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/files"
echo "one line of text" > "$work/files/one-line.txt"
python3 - "$work/files" <<'PY'
import sys, random
words = "alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike november".split()
random.seed(7)
def make(path, size, width):
    out, line = [], []
    n = 0
    while n < size:
        w = random.choice(words)
        line.append(w)
        if sum(map(len, line)) + len(line) >= width:
            s = " ".join(line) + "\n"
            out.append(s); n += len(s); line = []
    open(path, "w").write("".join(out)[:size])
make(sys.argv[1] + "/50mb.txt", 50 * 1024 * 1024, 80)
for i in range(20):
    make(sys.argv[1] + "/doc%02d.txt" % i, 1024 * 1024, 80)
PY

# One run: a fresh home, a virtual display, the program, then the figures.
run() {
  home="$work/home"
  rm -rf "$home"; mkdir -p "$home"
  [ -n "$PREPARE" ] && HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" sh -c "$PREPARE"
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
    QWED_LAUNCH_TIMING=1 QTWEBENGINE_DISABLE_SANDBOX=1 NO_AT_BRIDGE=1 \
    xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session -- "$tool" $WAIT -- "$@" 2>/dev/null | tail -1
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

measure() {  # label, program and arguments
  label=$1; shift
  : > "$work/out"
  i=0
  while [ $i -lt "$runs" ]; do run "$@" >> "$work/out"; i=$((i+1)); done
  t=$(cut -f1 "$work/out" | median)
  m=$(cut -f2 "$work/out" | median)
  c=$(cut -f3 "$work/out" | median)
  e=$(cut -f4 "$work/out" | sed -n 's/.*editable after \([0-9]*\) ms.*/\1/p' | median)
  printf '| %s | %s ms | %s ms | %s MB | %s |\n' "$label" "$t" "$c" "$m" "${e:+$e ms}"
  # Quillwen's steps of its last run, for the breakdown.
  cut -f5 "$work/out" | tail -1 | grep . | sed 's/^/    /' >> "$work/steps"
}

# A session of the 20 documents, made by the editor itself: it opens them,
# then SIGTERM makes it save the session before it ends.
prepare_session() {
  cat <<SH
QTWEBENGINE_DISABLE_SANDBOX=1 QT_QPA_PLATFORM=offscreen "$quillwen" $work/files/doc*.txt >/dev/null 2>&1 &
pid=\$!; sleep 15; kill -TERM \$pid; wait \$pid
SH
}

# Quillwen's window can stand unchanged while the page loads: its figures
# count from its own "editable" line on.
WAIT="--wait-for editable"
echo "Load before: $(cut -d' ' -f1-3 /proc/loadavg)"
: > "$work/steps"
echo "| Case | Until the screen settles | CPU time by then | Memory (PSS) | Quillwen: editable |"
echo "|---|---|---|---|---|"
measure "Quillwen, empty session" "$quillwen"
PREPARE=$(prepare_session)
measure "Quillwen, 20 documents of 1 MB restored" "$quillwen"
PREPARE=""
for f in one-line.txt 50mb.txt; do
  WAIT="--wait-for editable"
  measure "Quillwen, $f" "$quillwen" "$work/files/$f"
  for p in kate mousepad gedit; do
    WAIT=""
    command -v $p >/dev/null && measure "$p, $f" "$(command -v $p)" "$work/files/$f"
  done
done
echo "Load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Quillwen's launch steps (ms from the process start, last run of each case):"
cat "$work/steps"
