#!/bin/bash
# run-tests.sh PROGRAM FILTER
# Runs each test in a process and a scratch folder of its own, several at a time. The folder of a
# failed test is kept, so that the commands which it printed can be repeated by hand.
source tools/common.sh
export program=$1 results=$BUILD/test-results
filter=$2

run_one() {
    local folder=$results/${1//\//.}
    mkdir -p "$folder"
    if SCRATCH=$folder "$program" --gtest_filter="$1" >"$folder/log" 2>&1 &&
        grep -q '^\[  PASSED  \] 1 test' "$folder/log"; then
        rm -rf "$folder"
        echo "ok      $1"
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
