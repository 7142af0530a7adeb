#!/usr/bin/env bash
# Installs the programs the consumer checks of the reports call: xmllint
# (Debian's libxml2-utils) and jq. CI runs it before configuring; without
# them those checks are skipped. Needs root and Debian's package sources.
set -euo pipefail
missing=()
command -v xmllint >/dev/null || missing+=(libxml2-utils)
command -v jq >/dev/null || missing+=(jq)
((${#missing[@]})) || exit 0
apt-get install -y --no-install-recommends "${missing[@]}" ||
    { apt-get update && apt-get install -y --no-install-recommends "${missing[@]}"; }
