#!/usr/bin/env bash
# Installs the programs that the consumer checks of the reports and the Bazel
# example call: xmllint (Debian's libxml2-utils), jq, and Debian's Bazel 4
# with the rule repositories it serves offline. CI runs it before
# configuring; without them those checks are skipped. Needs root and Debian's
# package sources.
set -euo pipefail
missing=()
command -v xmllint >/dev/null || missing+=(libxml2-utils)
command -v jq >/dev/null || missing+=(jq)
command -v bazel >/dev/null || missing+=(bazel-bootstrap)
for package in bazel-platforms bazel-rules-java bazel-rules-proto; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
((${#missing[@]})) || exit 0
apt-get install -y --no-install-recommends "${missing[@]}" ||
    { apt-get update && apt-get install -y --no-install-recommends "${missing[@]}"; }
