#!/bin/sh
# Runs every fuzz target of build/fuzz for SECONDS each, JOBS at a time (all
# at once by default), each from its seeds in fuzz/corpus/<name>/. What a run
# learns goes to build/fuzz/corpus/<name>/, a crash input to
# build/fuzz/crashes/<name>/, the run's output to build/fuzz/logs/<name>.log.
# Fails when any target crashed.
set -e
seconds=${1:-60}
build=build/fuzz
# The targets the sources name: a binary left from a target since removed is
# not one.
targets=$(cd fuzz && ls -- *_fuzz.cpp | sed 's/\.cpp$//')
jobs=${2:-$(echo "$targets" | wc -l)}
mkdir -p "$build/logs"
rm -f "$build/logs/failed"
for target in $targets; do
  name=${target%_fuzz}
  mkdir -p "$build/corpus/$name" "$build/crashes/$name"
done
echo "fuzzing $(echo $targets | wc -w) targets for $seconds s each, $jobs at a time"
# A target's seeds and regressions are read, never written.
echo "$targets" | xargs -P "$jobs" -I{} sh -c '
  name=${1%_fuzz}
  b=$2
  "$b/$1" -max_total_time="$3" -timeout=25 -print_final_stats=1 \
    -artifact_prefix="$b/crashes/$name/" "$b/corpus/$name" "fuzz/corpus/$name" \
    >"$b/logs/$name.log" 2>&1 || echo "$1" >>"$b/logs/failed"
' sh {} "$build" "$seconds" || true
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
