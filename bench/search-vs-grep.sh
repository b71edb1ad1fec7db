#!/bin/sh
# Folder search side by side with grep and ripgrep on one tree.
#   bench/search-vs-grep.sh BUILD_DIR [TREE] [RUNS]
# For each pattern: the best wall time of RUNS runs of each program, and the
# number of matching lines each reports (ours: lines with at least one match).
set -eu
build=${1:?usage: search-vs-grep.sh BUILD_DIR [TREE] [RUNS]}
tree=${2:-/usr/include}
runs=${3:-5}
tool="$build/bench/tool_search"
[ -x "$tool" ] || { echo "build $tool first (make bench)" >&2; exit 1; }
command -v rg >/dev/null || { echo "ripgrep (rg) is not installed" >&2; exit 1; }

# best_of CMD...: the best wall time in ms of $runs runs (output discarded).
best_of() {
  best=
  i=0
  while [ "$i" -lt "$runs" ]; do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    ms=$(( (end - start) / 1000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
    i=$((i + 1))
  done
  echo "$best"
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
  ratio=$(awk -v a="$t_ours" -v b="$t_rg" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  printf '| %s | `%s` | %s | %s | %s | %s | %s / %s / %s |\n' \
    "$kind" "$pattern" "$t_ours" "$t_grep" "$t_rg" "$ratio" "$n_ours" "$n_grep" "$n_rg"
}

echo "Tree: $tree ($(find "$tree" -type f | wc -l) files), best of $runs runs, $(nproc) cores"
echo
echo '| kind | pattern | ours ms | grep ms | rg ms | ours/rg | lines ours / grep / rg |'
echo '|---|---|---|---|---|---|---|'
row "literal, rare" "PTHREAD_MUTEX_INITIALIZER" "" "-F" "-F"
row "literal, common" "size_t" "" "-F" "-F"
row "literal, ignore case" "mutex" "-i" "-F -i" "-F -i"
row "regex" '\w+_MAX\b' "-E" "-E" ""
row "regex" 'struct [a-z_]+ \{' "-E" "-E" ""
row "regex, ignore case" 'static inline [a-z]+' "-E -i" "-E -i" "-i"
