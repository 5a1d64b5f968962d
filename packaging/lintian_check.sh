#!/bin/bash
# lintian_check.sh [--suppress-tags TAGS] DEB...
# Lintian at every level on the packages; fails on any tag it reports, except
# an unused override of spelling-error-in-binary: those overrides cover words
# that the compiler's layout of texts happens to form in machine code, and
# whether a build forms one changes with the code and the flags.
set -uo pipefail
suppress=()
if [[ ${1:-} == --suppress-tags ]]; then
    suppress=(--suppress-tags "$2")
    shift 2
fi
output=$(lintian -EvIL +pedantic --fail-on none "${suppress[@]}" "$@" 2>&1)
status=$?
printf '%s\n' "$output"
[[ $status -eq 0 ]] || { echo "lintian failed to run" >&2; exit 1; }
faults=$(printf '%s\n' "$output" | grep -E '^[EWIPXO]: ' | grep -vE '^I: [^ ]+: unused-override spelling-error-in-binary ')
if [[ -n $faults ]]; then
    echo "lintian finds fault:" >&2
    printf '%s\n' "$faults" >&2
    exit 1
fi
