#!/bin/sh
# Folder search side by side with grep and ripgrep.
#   bench/search-vs-grep.sh BUILD_DIR [TREE] [RUNS]
#   bench/search-vs-grep.sh BUILD_DIR --linear [RUNS]
# For each pattern: wall and CPU time of the fastest of RUNS runs of each
# program, and the number of matching lines each reports (ours: lines where
# a match starts). The application asks for at most 10000 matches a file;
# here ours looks for up to a million, so that all three find every line. With --linear: one generated log file of 10, 20 and 40 MB
# (bench/make-logs.sh) searched as a file list, to show the cost per MB.
# With BEFORE=path/to/an/older/tool_search in the environment, that build
# runs beside ours in the same loop (a "before" column), so a change is
# measured under the same load as what it is compared with.
set -eu
build=${1:?usage: search-vs-grep.sh BUILD_DIR [TREE | --linear] [RUNS]}
tree=${2:-/usr/include}
runs=${3:-5}
tool="$build/bench/tool_search"
here=$(dirname "$0")
[ -x "$tool" ] || { echo "build $tool first (make bench)" >&2; exit 1; }
command -v rg >/dev/null || { echo "ripgrep (rg) is not installed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (package time)" >&2; exit 1; }
timing=$(mktemp)
# Output goes to a file: GNU grep stops at the first match when it writes
# to /dev/null.
output=$(mktemp -p "$( [ -d /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")")
scratch=
trap 'rm -f "$timing" "$output"; [ -z "$scratch" ] || rm -rf "$scratch"' EXIT

# best_of CMD...: "WALL/CPU" in ms for the run with the best wall time of
# $runs runs (CPU = user + system; output written to a scratch file).
best_of() {
  best=
  bestcpu=
  i=0
  while [ "$i" -lt "$runs" ]; do
    /usr/bin/time -f "%e %U %S" -o "$timing" "$@" >"$output" 2>/dev/null || true
    ms=$(awk 'END { printf "%d", $1 * 1000 }' "$timing")
    cpu=$(awk 'END { printf "%d", ($2 + $3) * 1000 }' "$timing")
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; bestcpu=$cpu; fi
    i=$((i + 1))
  done
  echo "$best/$bestcpu"
}

lines_of() { "$@" 2>/dev/null | wc -l; }

# row KIND PATTERN OURS_FLAGS GREP_FLAGS RG_FLAGS [TARGETS...]
# Targets default to the tree; --linear passes files (ours: --files).
row() {
  kind=$1 pattern=$2 ours=$3 gflags=$4 rflags=$5
  shift 5
  if [ $# -eq 0 ]; then set -- "$tree"; fi
  if [ "$1" = "$tree" ]; then where=; else where=--files; fi
  # shellcheck disable=SC2086
  t_ours=$(best_of "$tool" --hidden --limit 1000000 $ours $where "$pattern" "$@")
  t_before=
  if [ -n "${BEFORE:-}" ]; then
    # shellcheck disable=SC2086
    t_before="$(best_of "$BEFORE" --hidden --limit 1000000 $ours $where "$pattern" "$@") | "
  fi
  # shellcheck disable=SC2086
  t_grep=$(best_of env LC_ALL=C grep -rnI $gflags -e "$pattern" "$@")
  # shellcheck disable=SC2086
  t_rg=$(best_of rg -n --no-ignore --hidden $rflags -e "$pattern" "$@")
  # shellcheck disable=SC2086
  n_ours=$("$tool" --hidden --limit 1000000 $ours $where "$pattern" "$@" | sed -E 's/.* on ([0-9]+) lines.*/\1/')
  # shellcheck disable=SC2086
  n_grep=$(lines_of env LC_ALL=C grep -rnI $gflags -e "$pattern" "$@")
  # shellcheck disable=SC2086
  n_rg=$(lines_of rg -n --no-ignore --hidden $rflags -e "$pattern" "$@")
  ratio=$(echo "$t_ours $t_rg" | awk '{ split($1, a, "/"); split($2, b, "/");
    printf "%.2f / %.2f", (b[1] > 0 ? a[1] / b[1] : 0), (b[2] > 0 ? a[2] / b[2] : 0) }')
  same=$([ "$n_ours" = "$n_rg" ] && echo yes || echo "**no**")
  printf '| %s | `%s` | %s%s | %s | %s | %s | %s / %s / %s | %s |\n' \
    "$kind" "$pattern" "$t_before" "$t_ours" "$t_grep" "$t_rg" "$ratio" "$n_ours" "$n_grep" "$n_rg" "$same"
}

header() {
  echo 'Times are wall/CPU in ms (CPU = user + system) of the fastest run.'
  echo
  if [ -n "${BEFORE:-}" ]; then
    echo '| kind | pattern | before | ours | grep | rg | ours/rg wall / CPU | lines ours / grep / rg | same as rg |'
    echo '|---|---|---|---|---|---|---|---|---|'
  else
    echo '| kind | pattern | ours | grep | rg | ours/rg wall / CPU | lines ours / grep / rg | same as rg |'
    echo '|---|---|---|---|---|---|---|---|'
  fi
}

if [ "$tree" = --linear ]; then
  scratch=$(mktemp -d)
  "$here/make-logs.sh" "$scratch/10" 10 >/dev/null
  "$here/make-logs.sh" "$scratch/20" 20 >/dev/null
  "$here/make-logs.sh" "$scratch/40" 40 >/dev/null
  echo "One generated log file per row, best of $runs runs, $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg)"
  echo
  header
  for mb in 10 20 40; do
    row "$mb MB, literal" "timeout waiting" "" "-F" "-F" "$scratch/$mb/app-1.log"
    row "$mb MB, rare branch" 'the\d|zzzq' "-E" "-E" "" "$scratch/$mb/app-1.log"
    row "$mb MB, ignore case regex" 'user=\w+ status=500' "-E -i" "-E -i" "-i" "$scratch/$mb/app-1.log"
  done
  exit 0
fi

echo "Tree: $tree ($(find "$tree" -type f | wc -l) files), best of $runs runs, $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg)"
echo
header
row "literal, rare" "PTHREAD_MUTEX_INITIALIZER" "" "-F" "-F"
row "literal, common" "the" "" "-F" "-F"
row "literal, absent" "qzxwvkjq" "" "-F" "-F"
row "literal, ignore case" "error" "-i" "-F -i" "-F -i"
row "literal, whole word" "time" "-w" "-F -w" "-F -w"
row "literal, Unicode" "é" "" "-F" "-F"
row "literal, Unicode, ignore case" "MÜLLER" "-i" "-F -i" "-F -i"
row "regex" '\w+_MAX\b' "-E" "-E" ""
row "regex" 'struct [a-z_]+ \{' "-E" "-E" ""
row "alternation, rare branch" 'the\d|zzzq' "-E" "-E" ""
row "regex, dot-star" 'timeout.*lock' "-E" "-E" ""
row "anchored" '^\s*#\s*define\s+[A-Z_]+_H\b' "-E" "-E" ""
row "anchored" '^[A-Z][a-z]+:' "-E" "-E" ""
row "class, no literal" '[0-9]{8,}' "-E" "-E" ""
row "class, no literal" '\d{4}-\d\d-\d\d' "-E" "-P" ""
row "regex, ignore case" 'copyright \(c\) (19|20)\d\d' "-E -i" "-P -i" "-i"
row "regex, ignore case" 'static inline [a-z]+' "-E -i" "-E -i" "-i"
row "regex, Unicode" '\p{Lu}\p{Ll}+ü' "-E" "-P" ""
