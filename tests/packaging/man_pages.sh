#!/bin/bash
# man_pages.sh MAN_FOLDER [VERSION]
# Each manual page (name.N) read as man-db reads it for a terminal, as groff
# reads it with every warning on, and as mandoc's linter reads it where
# mandoc is installed: any warning fails. The pages share one footer: one
# date, and "Tavrin VERSION" as their source.
set -uo pipefail
folder=$1
version=${2:-}
failures=0
dates=$(sed -s -n '1s/^\.TH [^ ]* [0-9] \([0-9-]*\) .*/\1/p' "$folder"/*.[1-9] | sort -u)
if [[ $(wc -l <<<"$dates") -ne 1 || -z $dates ]]; then
    echo "FAIL: the pages' dates differ: $(echo $dates)" >&2
    failures=$((failures + 1))
fi
if [[ -n $version ]]; then
    for page in "$folder"/*.[1-9]; do
        if ! head -n 1 "$page" | grep -q "^\.TH [A-Z-]* [0-9] $dates \"Tavrin $version\" \""; then
            echo "FAIL: $(basename "$page"): its footer is not \"Tavrin $version\" of $dates: $(head -n 1 "$page")" >&2
            failures=$((failures + 1))
        fi
    done
fi
for page in "$folder"/*.[1-9]; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 "$page" 2>&1 >/dev/null)
    warnings+=$(preconv "$page" | groff -k -Tutf8 -ww -z -man 2>&1)
    if command -v mandoc >/dev/null; then
        warnings+=$(mandoc -T lint -W warning "$page" 2>&1)
    fi
    # An indent opened and never closed, which no formatter warns of, drifts
    # everything after it to the right.
    opened=$(grep -c '^\.RS' "$page") closed=$(grep -c '^\.RE' "$page")
    if [[ $opened -ne $closed ]]; then
        warnings+=$'\n'"$opened .RS against $closed .RE"
    fi
    if [[ -n $warnings ]]; then
        echo "FAIL: $(basename "$page"):" >&2
        printf '%s\n' "$warnings" >&2
        failures=$((failures + 1))
    fi
done
[[ $failures -eq 0 ]]
