#!/bin/sh
# Runs examples/bazel with Bazel against the package installed from this
# build, and checks that its three shards ran every case exactly once and
# each wrote its JUnit document. Exits 77 (skipped) without bazel.
# usage: run_example.sh BAZEL CMAKE PROJECT_SOURCE_DIR PROJECT_BINARY_DIR WORK_DIR
set -eu
bazel=$1 cmake=$2 source=$3 binary=$4 work=$5
if [ -z "$bazel" ] || ! command -v "$bazel" >/dev/null 2>&1; then
    echo "bazel is not installed (Debian package bazel-bootstrap)"
    exit 77
fi
rm -rf "$work/workspace"
mkdir -p "$work"
cp -R "$source/examples/bazel" "$work/workspace"
"$cmake" --install "$binary" --prefix "$work/workspace/caserunner_prefix" >/dev/null
cd "$work/workspace"
offline/setup.sh
run_bazel() { "$bazel" --output_user_root="$work/root" --max_idle_secs=30 "$@"; }
trap 'run_bazel shutdown >/dev/null 2>&1 || true' EXIT
run_bazel test --config=offline --test_output=errors //:cases >"$work/bazel.log" 2>&1 || {
    tail -n 40 "$work/bazel.log"
    exit 1
}
logs=bazel-testlogs/cases
ran=$(cat "$logs"/shard_1_of_3/test.log "$logs"/shard_2_of_3/test.log "$logs"/shard_3_of_3/test.log |
    sed -n 's/^test \(.*\) \.\.\. ok$/\1/p' | sort)
expected=$(sed -n 's/^RUNNER_CASE(\([a-z_]*\)).*/\1/p' cases.cpp | sort)
if [ "$ran" != "$expected" ]; then
    printf 'the shards ran:\n%s\nexpected each once:\n%s\n' "$ran" "$expected"
    exit 1
fi
for shard in 1 2 3; do
    log=$logs/shard_${shard}_of_3/test.log
    if [ "$(grep -c '^test .* \.\.\. ok$' "$log")" -eq 0 ]; then
        echo "shard $shard ran no case"
        exit 1
    fi
    head -c 60 "$logs/shard_${shard}_of_3/test.xml" | grep -q '^<?xml version="1.0" encoding="UTF-8"?><testsuites>' || {
        echo "shard $shard wrote no JUnit document"
        exit 1
    }
done
echo "3 shards ran $(echo "$expected" | wc -l) cases, each once"
