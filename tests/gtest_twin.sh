#!/usr/bin/env bash
# gtest_twin.sh GOOGLETEST_PROGRAM RUNNER_PROGRAM JQ
# The same test sources built with GoogleTest and with the runner's
# GoogleTest front-end: both runs must give every test the same outcome
# (passed, failed or skipped). Skipped (77) where jq is not installed.
set -uo pipefail
reference=$1 twin=$2 jq=${3:-}
if [[ -z "$jq" || ! -x "$jq" ]]; then
    echo "jq is not installed: the outcomes cannot be read"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$reference" --gtest_output="json:$work/reference.json" >"$work/reference.out" 2>&1
"$twin" --gtest_output="json:$work/twin.json" >"$work/twin.out" 2>&1
twin_status=$?
if [[ ! -s "$work/reference.json" || ! -s "$work/twin.json" ]]; then
    echo "a run wrote no report (twin status $twin_status)"
    tail -n 40 "$work/reference.out" "$work/twin.out"
    exit 1
fi
# Both write GoogleTest's JSON document: the same reading of each.
for build in reference twin; do
    "$jq" -r '.testsuites[].testsuite[] | "\(.classname).\(.name) " +
        (if ((.failures // []) | length) > 0 then "failed" elif .result == "SKIPPED" or .status == "NOTRUN" then "skipped"
         else "passed" end)' \
        "$work/$build.json" | sort >"$work/$build.outcomes"
done
if ! diff -u "$work/reference.outcomes" "$work/twin.outcomes"; then
    echo "the outcomes differ (- GoogleTest, + the runner's front-end); the front-end's run:"
    tail -n 200 "$work/twin.out"
    exit 1
fi
echo "$(wc -l <"$work/twin.outcomes") tests, the same outcomes in both builds"
