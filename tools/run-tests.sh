#!/bin/bash
# run-tests.sh PROGRAM FILTER SECONDS
# Runs each test in a process and a scratch folder of its own, several at a time, and fails one that
# takes longer than SECONDS. The folder of a failed test is kept, so that the commands which it
# printed can be repeated by hand.
source tools/common.sh
export program=$1 time_limit=$3 results=$BUILD/test-results
filter=$2

run_one() {
    local folder=$results/${1//\//.} status=0
    mkdir -p "$folder"
    SCRATCH=$folder timeout --foreground "$time_limit" "$program" --gtest_filter="$1" \
        >"$folder/log" 2>&1 || status=$?
    if ((status == 0)) && grep -q '^\[  PASSED  \] 1 test' "$folder/log"; then
        rm -rf "$folder"
        echo "ok      $1"
    elif ((status == 124)); then
        echo "FAILED  $1 (still running after $time_limit s)"
    else
        echo "FAILED  $1"
    fi
}
export -f run_one

rm -rf "$results"
mkdir -p "$results"
"$program" --gtest_list_tests --gtest_filter="$filter" |
    awk '/^[^ ]+\.( |$)/ { suite = $1 } /^  / { print suite $1 }' |
    xargs -r -n1 -P"$(nproc)" bash -c 'run_one "$0"' | tee "$results/summary"

find "$results" -name log -exec cat {} +
passed=$(grep -c '^ok' "$results/summary" || true)
failed=$(grep -c '^FAILED' "$results/summary" || true)
echo "$passed passed, $failed failed"
((passed > 0 && failed == 0))
