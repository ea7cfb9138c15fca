#!/bin/bash
# run-fuzzers.sh FOLDER LIMIT FUZZER...
# Runs the fuzzers side by side until the libFuzzer options in LIMIT stop them. Each has a folder under
# FOLDER for its corpus, its log and what it finds.
source tools/common.sh
folder=$1 limit=$2
shift 2

run_one() {
    local name=${1##*/}
    local own=$folder/$name
    mkdir -p "$own/corpus"
    if SCRATCH=$own "$1" $limit -max_len=4096 -timeout=30 -artifact_prefix="$own/" \
        "$own/corpus" >"$own/log" 2>&1; then
        awk -v name="$name" '$2 == "DONE" {
            print name ": " substr($1, 2) " inputs, " $4 " edges covered, no finding" }' "$own/log"
    else
        tail -n 40 "$own/log"
        fail "$name found something; see $own/log"
    fi
}

jobs=()
for fuzzer in "$@"; do
    run_one "$fuzzer" &
    jobs+=($!)
done
status=0
for job in "${jobs[@]}"; do
    wait "$job" || status=1
done
exit $status
