# shellcheck shell=bash
# Rounds for the benches' run.sh scripts (sourced, not run): each side of a comparison runs once per
# round, the order turned every round so that no side always meets the caches, the writeback or the
# load the other left behind, and the end prints each side's times and its per-round ratio against the
# reference side (min / median / max). A median of each side taken apart would hide that the machine's
# load drifts between rounds; the ratio of one round compares two runs that met the same load.
#
#   source "$(dirname "$0")/../lib/rounds.sh"
#   my_side() { case $1 in find) time_ms find "$dir" ;; korvale) time_ms "$bin" "$dir" ;; esac; }
#   rounds_run "listing 100,000 files" "$ROUNDS" my_side find korvale     # find is the reference
#
# The side function runs its side once and prints what it measured, one figure a line: a bare number
# is the side's own time in milliseconds; "LABEL NUMBER" adds a column of its own (e.g. "first-rows 80"
# from a program that times its inside). Columns whose label starts with "~" are shown but get no ratio
# (a stall, a size). ROUND_PREP, when set, names a function called before every side (e.g. to sync the
# disk or remove the last download); WARMUP rounds (1 by default) run first and are not counted;
# EXTRA_RATIOS="a/b a/b+c ..." adds the per-round ratios of other columns (a against b, or against the
# sum of b and c).

rounds_load() { cut -d' ' -f1-3 /proc/loadavg; }

# Runs a program once and prints its wall time in milliseconds (one decimal), then the figures the
# program timed inside itself: each line of its output of the form "bench: LABEL NUMBER" becomes a
# column LABEL. The rest of its output is discarded.
time_ms() {
  # The shell's own clock: no `date` process on either side of the one timed.
  local start end output
  output=$(mktemp)
  start=$EPOCHREALTIME
  "$@" >"$output" 2>/dev/null || { echo "failed: $*" >&2; rm -f "$output"; return 1; }
  end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f\n", (b - a) * 1000 }'
  awk '$1 == "bench:" && NF == 3 { print $2, $3 }' "$output"
  rm -f "$output"
}

# rounds_run LABEL ROUNDS SIDE_FUNCTION REFERENCE OTHER_SIDE...
rounds_run() {
  local label=$1 rounds=$2 fn=$3
  shift 3
  local sides=("$@") table out side round shift_by order line
  table=$(mktemp) out=$(mktemp)
  echo "== $label: ${#sides[@]} sides, $rounds rounds (+${WARMUP:-1} warm-up), order turned every round," \
    "load $(rounds_load)"
  for round in $(seq $((1 - ${WARMUP:-1})) "$rounds"); do
    shift_by=$(((round + ${WARMUP:-1}) % ${#sides[@]}))
    order=("${sides[@]:shift_by}" "${sides[@]:0:shift_by}")
    line=""
    for side in "${order[@]}"; do
      [ -n "${ROUND_PREP:-}" ] && "$ROUND_PREP" "$side"
      "$fn" "$side" >"$out" || { echo "side $side failed in round $round" >&2; rm -f "$table" "$out"; return 1; }
      # One "side/label value" pair per figure; the bare number is the side's own time.
      line+=$(awk -v s="$side" 'NF == 1 { printf " %s %s", s, $1 } NF == 2 { printf " %s:%s %s", s, $1, $2 }' "$out")
    done
    [ "$round" -lt 1 ] && continue
    echo "$round$line" >>"$table"
    echo "  round $round ($(IFS=,; echo "${order[*]}")):$line"
  done
  rounds_report "$table" "${sides[@]}"
  rm -f "$table" "$out"
}

# rounds_report TABLE REFERENCE OTHER_SIDE...: each column's median (min, max) and its per-round
# ratio against the reference column, the sides in the order given, their extra columns after them.
rounds_report() {
  local table=$1
  shift
  awk -v ref="$1" -v order="$*" -v extra="${EXTRA_RATIOS:-}" '
    function sorted_median(a, n,   i, j, t) {
      for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
      return (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    BEGIN { cols = split(order, names, " "); for (c = 1; c <= cols; ++c) seen[names[c]] = 1 }
    {
      rows++
      for (i = 2; i < NF; i += 2) {
        if (!($i in seen)) { seen[$i] = 1; names[++cols] = $i }
        v[$i, rows] = $(i + 1)
      }
    }
    END {
      printf "  %-28s %10s %10s %10s   %s\n", "", "median", "min", "max", "ratio to " ref " per round (min / median / max)"
      for (c = 1; c <= cols; ++c) {
        name = names[c]; n = 0
        for (r = 1; r <= rows; ++r) if ((name, r) in v) x[++n] = v[name, r]
        if (!n) continue
        med = sorted_median(x, n)
        line = sprintf("  %-28s %10.1f %10.1f %10.1f", name, med, x[1], x[n])
        if (name != ref && name !~ /~/) {
          m = 0
          for (r = 1; r <= rows; ++r) if ((name, r) in v && v[ref, r] > 0) q[++m] = v[name, r] / v[ref, r]
          if (m) { mq = sorted_median(q, m); line = line sprintf("   %.2f / %.2f / %.2f", q[1], mq, q[m]) }
        }
        print line
      }
      pairs = split(extra, pair, " ")
      for (p = 1; p <= pairs; ++p) {
        # "a/b+c": a against the sum of b and c (a process against a tool plus the floor of Qt).
        split(pair[p], ab, "/"); dn = split(ab[2], den, "+"); m = 0
        for (r = 1; r <= rows; ++r) {
          if (!((ab[1], r) in v)) continue
          sum = 0
          for (d = 1; d <= dn; ++d) sum += v[den[d], r]
          if (sum > 0) q[++m] = v[ab[1], r] / sum
        }
        if (m) { mq = sorted_median(q, m); printf "  ratio %s per round: %.2f / %.2f / %.2f\n", pair[p], q[1], mq, q[m] }
      }
    }' "$table"
}
