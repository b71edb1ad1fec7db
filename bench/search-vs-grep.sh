#!/bin/sh
# Folder search side by side with grep and ripgrep on one tree.
#   bench/search-vs-grep.sh BUILD_DIR [TREE] [RUNS]
# For each pattern: wall and CPU time of the fastest of RUNS runs of each
# program, and the number of matching lines each reports (ours: lines with
# at least one match).
set -eu
build=${1:?usage: search-vs-grep.sh BUILD_DIR [TREE] [RUNS]}
tree=${2:-/usr/include}
runs=${3:-5}
tool="$build/bench/tool_search"
[ -x "$tool" ] || { echo "build $tool first (make bench)" >&2; exit 1; }
command -v rg >/dev/null || { echo "ripgrep (rg) is not installed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (package time)" >&2; exit 1; }
timing=$(mktemp)
trap 'rm -f "$timing"' EXIT

# best_of CMD...: "WALL CPU" in ms for the run with the best wall time of
# $runs runs (CPU = user + system; output discarded).
best_of() {
  best=
  bestcpu=
  i=0
  while [ "$i" -lt "$runs" ]; do
    /usr/bin/time -f "%e %U %S" -o "$timing" "$@" >/dev/null 2>&1 || true

    ms=$(awk '{ printf "%d", $1 * 1000 }' "$timing")
    cpu=$(awk '{ printf "%d", ($2 + $3) * 1000 }' "$timing")
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; bestcpu=$cpu; fi
    i=$((i + 1))
  done
  echo "$best/$bestcpu"
}

lines_of() { "$@" 2>/dev/null | wc -l; }

# row KIND PATTERN OURS_FLAGS GREP_FLAGS RG_FLAGS
row() {
  kind=$1 pattern=$2 ours=$3 gflags=$4 rflags=$5
  # shellcheck disable=SC2086
  t_ours=$(best_of "$tool" --hidden $ours "$pattern" "$tree")
  # shellcheck disable=SC2086
  t_grep=$(best_of env LC_ALL=C grep -rnI $gflags -e "$pattern" "$tree")
  # shellcheck disable=SC2086
  t_rg=$(best_of rg -n --no-ignore --hidden $rflags -e "$pattern" "$tree")
  # shellcheck disable=SC2086
  n_ours=$("$tool" --hidden $ours "$pattern" "$tree" | sed -E 's/.* on ([0-9]+) lines.*/\1/')
  # shellcheck disable=SC2086
  n_grep=$(lines_of env LC_ALL=C grep -rnI $gflags -e "$pattern" "$tree")
  # shellcheck disable=SC2086
  n_rg=$(lines_of rg -n --no-ignore --hidden $rflags -e "$pattern" "$tree")
  ratio=$(echo "$t_ours $t_rg" | awk '{ split($1, a, "/"); split($2, b, "/");
    printf "%.2f / %.2f", (b[1] > 0 ? a[1] / b[1] : 0), (b[2] > 0 ? a[2] / b[2] : 0) }')
  printf '| %s | `%s` | %s | %s | %s | %s | %s / %s / %s |\n' \
    "$kind" "$pattern" "$t_ours" "$t_grep" "$t_rg" "$ratio" "$n_ours" "$n_grep" "$n_rg"
}

echo "Tree: $tree ($(find "$tree" -type f | wc -l) files), best of $runs runs, $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg)"
echo
echo 'Times are wall/CPU in ms (CPU = user + system) of the fastest run.'
echo
echo '| kind | pattern | ours | grep | rg | ours/rg wall / CPU | lines ours / grep / rg |'
echo '|---|---|---|---|---|---|---|'
row "literal, rare" "PTHREAD_MUTEX_INITIALIZER" "" "-F" "-F"
row "literal, common" "size_t" "" "-F" "-F"
row "literal, ignore case" "mutex" "-i" "-F -i" "-F -i"
row "regex" '\w+_MAX\b' "-E" "-E" ""
row "regex" 'struct [a-z_]+ \{' "-E" "-E" ""
row "regex, ignore case" 'static inline [a-z]+' "-E -i" "-E -i" "-i"
