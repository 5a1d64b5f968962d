#!/bin/bash
# What an installation puts in place.
#   installed_files.sh tree    BUILD_DIR EXPECTED_LIST
#     `cmake --install` into a temporary DESTDIR gives exactly the listed files,
#     and the installed program answers --version.
#   installed_files.sh package BUILD_DIR EXPECTED_LIST
#     the Debian package holds exactly the listed files (plus the Debian
#     copyright and changelog) and its control fields are those a packager
#     expects.
set -euo pipefail
mode=$1 build=$2 expected=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

compare_lists() {  # compare_lists ACTUAL_FILE EXPECTED_FILE
    if ! diff -u "$2" "$1" >"$work/diff"; then
        fail "file list differs (- expected, + actual):"
        cat "$work/diff" >&2
    fi
}

grep -v '^#' "$expected" | LC_ALL=C sort >"$work/expected"

case $mode in
tree)
    DESTDIR="$work/root" cmake --install "$build" --prefix /usr >/dev/null
    (cd "$work/root" && find . -type f -o -type l) | sed 's/^\.//' | LC_ALL=C sort >"$work/actual"
    compare_lists "$work/actual" "$work/expected"
    [ -x "$work/root/usr/bin/tavrin" ] || fail "usr/bin/tavrin is not executable"
    version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$work/root/usr/bin/tavrin" --version) \
        || fail "the installed tavrin --version failed"
    [[ $version == "tavrin "* ]] || fail "the installed tavrin --version printed '$version'"
    "$work/root/usr/bin/tavrin-program" --help >/dev/null || fail "the installed tavrin-program --help failed"
    [[ $("$work/root/usr/bin/tavrin-controller" --version) == "tavrin-controller "* ]] \
        || fail "the installed tavrin-controller --version failed"
    for page in tavrin tavrin-program tavrin-controller; do
        gzip -t "$work/root/usr/share/man/man1/$page.1.gz" || fail "the man page $page.1 is not gzipped"
    done
    ;;
package)
    (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) \
        || { cat "$work/cpack.log" >&2; fail "cpack failed"; exit 1; }
    debs=("$work"/out/tavrin_*_*.deb)
    [ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || { fail "no single tavrin_<version>_<arch>.deb"; exit 1; }
    deb=${debs[0]}
    arch=$(dpkg --print-architecture)
    version=$(dpkg-deb -f "$deb" Version)
    [ "$(basename "$deb")" = "tavrin_${version}_${arch}.deb" ] || fail "package file named $(basename "$deb")"
    dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's/^\.//' | LC_ALL=C sort >"$work/actual"
    { cat "$work/expected"; printf '%s\n' /usr/share/doc/tavrin/copyright /usr/share/doc/tavrin/changelog.gz; } \
        | LC_ALL=C sort >"$work/expected_package"
    compare_lists "$work/actual" "$work/expected_package"
    # field, then an extended regular expression its value must match
    while read -r field pattern; do
        value=$(dpkg-deb -f "$deb" "$field")
        [[ $value =~ $pattern ]] || fail "$field is '$value', expected to match $pattern"
    done <<'FIELDS'
Package ^tavrin$
Section ^electronics$
Priority ^optional$
Architecture ^[a-z0-9]+$
Maintainer ^.+<.+@.+>$
Depends (^|, )libqt6widgets6[^,]*,
Depends (^|, )libc6
Depends (^|, )fonts-wqy-microhei \| fonts-noto-cjk(,|$)
Description ^setup tool for the Tavrin serial controller
FIELDS
    # The long description: more than the summary line.
    [ "$(dpkg-deb -f "$deb" Description | wc -l)" -ge 3 ] || fail "the description has no long part"
    ;;
*)
    echo "usage: $0 tree|package BUILD_DIR EXPECTED_LIST" >&2
    exit 2
    ;;
esac
[ "$failures" -eq 0 ]
