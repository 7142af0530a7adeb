#!/usr/bin/env bash
# gtest_headers_check.sh CXX HEADER_DIR
# Every header of the front-end compiles alone at C++17 and C++20, and no
# header of another GoogleTest (such as the system's) is read on the way.
set -uo pipefail
cxx=$1 dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
check() {
    local header=$1 standard=$2 name=${1#"$dir"/}
    local base="$work/$(echo "$name" | tr '/' '_').$standard"
    printf '#include <%s>\n' "$name" >"$base.cpp"
    if ! "$cxx" -std=c++$standard -fsyntax-only -H -isystem "$dir" "$base.cpp" 2>"$base.trace"; then
        { echo "<$name> does not compile alone at C++$standard:"; grep -v '^\.' "$base.trace" | head -n 20; } >"$base.bad"
        return
    fi
    local foreign
    if foreign=$(grep -E '^\.+ ' "$base.trace" | sed -E 's/^\.+ //' | grep -E '/(gtest|gmock)/' | grep -v -F "$dir/"); then
        { echo "<$name> at C++$standard reads headers of another GoogleTest:"; echo "$foreign" | head -n 5; } >"$base.bad"
    fi
}
jobs=$(nproc 2>/dev/null || echo 2)
while IFS= read -r header; do
    for standard in 17 20; do
        while (($(jobs -rp | wc -l) >= jobs)); do wait -n; done
        check "$header" "$standard" &
    done
done < <(find "$dir" -name '*.h' | sort)
wait
if compgen -G "$work/*.bad" >/dev/null; then
    cat "$work"/*.bad
    exit 1
fi
echo "$(find "$dir" -name '*.h' | wc -l) headers, each alone at C++17 and C++20, none foreign"
