#!/usr/bin/env bash
# Start-up at the floor: a full cli_parse run and `cli_parse --list` against a
# one-line C++ program printing through std::cout (dynamically linked, built
# with the same compiler), measured side by side with hyperfine.
#
#   bench/startup.sh [BUILD_DIR]     (default: build)
#
# Prints both ratios; the aims are at most 1.3 for the run and 0.8 for the
# listing. Installs Debian's hyperfine when it is missing (needs root).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cli_parse=$build/cli_parse
[[ -x $cli_parse ]] || { echo "no $cli_parse: build the project first" >&2; exit 1; }

if ! command -v hyperfine >/dev/null; then
    apt-get install -y --no-install-recommends hyperfine >/dev/null ||
        { apt-get update >/dev/null && apt-get install -y --no-install-recommends hyperfine >/dev/null; }
fi
command -v jq >/dev/null || { echo "bench/startup.sh needs jq (Debian's jq)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
printf '#include <iostream>\nint main() { std::cout << "hello\\n"; }\n' >"$work/one_line.cpp"
"${compiler:-c++}" -std=c++20 -O2 "$work/one_line.cpp" -o "$work/one_line"

hyperfine --shell=none --warmup 50 --runs "${RUNS:-500}" --export-json "$work/times.json" \
    "$work/one_line" "$cli_parse" "$cli_parse --list" >&2

# Medians: a shared machine's stray slow runs move the means.
jq -r '
  def ms: . * 1000 | . * 100 | round / 100;
  def ratio($floor): . / $floor | . * 100 | round / 100;
  .results as $r
  | ($r[0].median) as $floor
  | "one-line program: \($floor | ms) ms (median)",
    "cli_parse run:     \($r[1].median | ms) ms, ratio \($r[1].median | ratio($floor))",
    "cli_parse --list:  \($r[2].median | ms) ms, ratio \($r[2].median | ratio($floor))"
' "$work/times.json"
