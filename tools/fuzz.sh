#!/bin/sh
# Runs every fuzz target of build/fuzz for SECONDS each, JOBS at a time, each
# from its seeds in fuzz/corpus/<name>/. What a run learns goes to
# build/fuzz/corpus/<name>/, a crash input to build/fuzz/crashes/<name>/, the
# run's output to build/fuzz/logs/<name>.log. Fails when any target crashed.
#   tools/fuzz.sh [SECONDS [JOBS]]    FUZZ_RSS_MB: each target's memory (1024)
# Never more targets at once than there are cores, nor than the memory
# available now holds at FUZZ_RSS_MB each: a target that grows beyond it is
# stopped and counts as failed (libFuzzer's -rss_limit_mb), so the runs
# together fit the machine.
set -e
seconds=${1:-60}
build=build/fuzz
# The targets the sources name: a binary left from a target since removed is
# not one.
targets=$(cd fuzz && ls -- *_fuzz.cpp | sed 's/\.cpp$//')
count=$(echo "$targets" | wc -l)
rss_mb=${FUZZ_RSS_MB:-1024}
cores=$(nproc)
available_mb=$(awk '/^MemAvailable:/ { print int($2 / 1024) }' /proc/meminfo)
jobs=${2:-$cores}
for bound in "$cores" "$count" "$((${available_mb:-0} / rss_mb))"; do
  [ "$jobs" -le "$bound" ] || jobs=$bound
done
[ "$jobs" -ge 1 ] || jobs=1
mkdir -p "$build/logs"
rm -f "$build/logs/failed"
for target in $targets; do
  name=${target%_fuzz}
  mkdir -p "$build/corpus/$name" "$build/crashes/$name"
done
echo "fuzzing $count targets for $seconds s each, $jobs at a time" \
  "($cores cores, ${available_mb:-?} MB available, at most $rss_mb MB each)"
# A target's seeds and regressions are read, never written.
echo "$targets" | xargs -P "$jobs" -I{} sh -c '
  name=${1%_fuzz}
  b=$2
  "$b/$1" -max_total_time="$3" -timeout=25 -rss_limit_mb="$4" -print_final_stats=1 \
    -artifact_prefix="$b/crashes/$name/" "$b/corpus/$name" "fuzz/corpus/$name" \
    >"$b/logs/$name.log" 2>&1 || echo "$1" >>"$b/logs/failed"
' sh {} "$build" "$seconds" "$rss_mb" || true
status=0
for target in $targets; do
  name=${target%_fuzz}
  log="$build/logs/$name.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  if grep -qx "$target" "$build/logs/failed" 2>/dev/null; then
    status=1
    echo "FAIL $name: see $log; the input is in $build/crashes/$name/"
    grep -m3 -E "promise broken|ERROR:|SUMMARY" "$log" | sed 's/^/     /'
  else
    printf 'ok   %-12s %10s runs %8s exec/s\n' "$name" "${runs:-?}" "${rate:-?}"
  fi
done
rm -f "$build/logs/failed"
exit $status
