#!/bin/sh
# Names the local stand-ins of --config=offline by their absolute paths
# (Bazel 4 takes no relative repository override).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
{
    echo "common:offline --override_repository=rules_cc=$here/rules_cc"
    echo "common:offline --override_repository=remote_coverage_tools=$here/remote_coverage_tools"
} > "$here/stand_ins.bazelrc"
