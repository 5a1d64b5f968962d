#!/bin/bash
# man_pages.sh MAN_FOLDER
# Each manual page (name.N) read as man-db reads it for a terminal, as groff
# reads it with every warning on, and as mandoc's linter reads it where
# mandoc is installed: any warning fails.
set -uo pipefail
folder=$1
failures=0
for page in "$folder"/*.[1-9]; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 "$page" 2>&1 >/dev/null)
    warnings+=$(preconv "$page" | groff -k -Tutf8 -ww -z -man 2>&1)
    if command -v mandoc >/dev/null; then
        warnings+=$(mandoc -T lint -W warning "$page" 2>&1)
    fi
    if [[ -n $warnings ]]; then
        echo "FAIL: $(basename "$page"):" >&2
        printf '%s\n' "$warnings" >&2
        failures=$((failures + 1))
    fi
done
[[ $failures -eq 0 ]]
