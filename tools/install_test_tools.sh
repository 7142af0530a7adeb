#!/usr/bin/env bash
# Installs the programs that the consumer checks of the reports and the Bazel
# example call: xmllint (Debian's libxml2-utils), jq, Debian's Bazel 4
# with the rule repositories it serves offline, and the npm registry's
# junit2json (a JUnit reader, under /opt/caserunner-test-tools). CI runs it before
# configuring; without them those checks are skipped. Needs root and Debian's
# package sources.
set -euo pipefail
missing=()
command -v xmllint >/dev/null || missing+=(libxml2-utils)
command -v jq >/dev/null || missing+=(jq)
command -v ninja >/dev/null || missing+=(ninja-build)
command -v bazel >/dev/null || missing+=(bazel-bootstrap)
for package in bazel-platforms bazel-rules-java bazel-rules-proto; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if ((${#missing[@]})); then
    apt-get install -y --no-install-recommends "${missing[@]}" ||
        { apt-get update && apt-get install -y --no-install-recommends "${missing[@]}"; }
fi
readonly npm_tools=/opt/caserunner-test-tools
if [[ ! -x $npm_tools/node_modules/.bin/junit2json ]] && command -v npm >/dev/null; then
    # Without the registry the JUnit reader check shows as skipped.
    npm install --prefix "$npm_tools" --no-audit --no-fund --no-save junit2json@4.0.0 ||
        echo "warning: junit2json could not be installed: the JUnit reader check will be skipped" >&2
fi
