#!/bin/bash
# What an installation puts in place.
#   installed_files.sh tree    BUILD_DIR EXPECTED_LIST
#     `cmake --install` into a temporary DESTDIR gives exactly the listed files,
#     the installed programs answer --version or --help, and the man pages
#     and completions are what they claim to be.
#   installed_files.sh package BUILD_DIR EXPECTED_LIST
#     each Debian package holds exactly the files listed for it (plus its
#     Debian copyright, changelog and lintian overrides), its control fields
#     are those a packager expects, tavrin-cli runs without Qt, and lintian
#     (where installed) finds no fault.
set -euo pipefail
mode=$1 build=$2 expected=$3
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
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

# package path, one a line
grep -v '^#' "$expected" >"$work/expected"
declare -A debs_of=()

case $mode in
tree)
    DESTDIR="$work/root" cmake --install "$build" --prefix /usr >/dev/null
    (cd "$work/root" && find . -type f -o -type l) | sed 's/^\.//' | LC_ALL=C sort >"$work/actual"
    awk '{print $2}' "$work/expected" | LC_ALL=C sort >"$work/expected_tree"
    compare_lists "$work/actual" "$work/expected_tree"
    [ -x "$work/root/usr/bin/tavrin" ] || fail "usr/bin/tavrin is not executable"
    version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$work/root/usr/bin/tavrin" --version) \
        || fail "the installed tavrin --version failed"
    [[ $version == "tavrin "* ]] || fail "the installed tavrin --version printed '$version'"
    "$work/root/usr/bin/tavrin-program" --help >/dev/null || fail "the installed tavrin-program --help failed"
    [[ $("$work/root/usr/bin/tavrin-controller" --version) == "tavrin-controller "* ]] \
        || fail "the installed tavrin-controller --version failed"
    for page in tavrin tavrin-program tavrin-controller; do
        gzip -t "$work/root/usr/share/man/man1/$page.1.gz" || fail "the man page $page.1 is not gzipped"
        bash -n "$work/root/usr/share/bash-completion/completions/$page" || fail "the completion for $page is not bash"
    done
    gzip -t "$work/root/usr/share/man/man5/tavrin-presets.5.gz" || fail "the man page tavrin-presets.5 is not gzipped"
    ;;
package)
    (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) \
        || { cat "$work/cpack.log" >&2; fail "cpack failed"; exit 1; }
    arch=$(dpkg --print-architecture)
    version=
    for package in tavrin-cli tavrin; do
        debs=("$work/out/${package}_"*_*.deb)
        [ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || { fail "no single ${package}_<version>_<arch>.deb"; continue; }
        deb=${debs[0]}
        debs_of[$package]=$deb
        [ "$(dpkg-deb -f "$deb" Package)" = "$package" ] || fail "$(basename "$deb") is package $(dpkg-deb -f "$deb" Package)"
        [ -n "$version" ] || version=$(dpkg-deb -f "$deb" Version)
        [ "$(basename "$deb")" = "${package}_${version}_${arch}.deb" ] || fail "package file named $(basename "$deb")"
        dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's/^\.//' | LC_ALL=C sort >"$work/actual"
        { awk -v p="$package" '$1 == p {print $2}' "$work/expected"
          printf '%s\n' "/usr/share/doc/$package/copyright" "/usr/share/doc/$package/changelog.gz" \
              "/usr/share/lintian/overrides/$package"; } \
            | LC_ALL=C sort >"$work/expected_package"
        echo "== $package"
        compare_lists "$work/actual" "$work/expected_package"
        # The long description: more than the summary line.
        [ "$(dpkg-deb -f "$deb" Description | wc -l)" -ge 3 ] || fail "$package: the description has no long part"
    done
    [ "${#debs_of[@]}" -eq 2 ] || exit 1
    # package, field, then an extended regular expression its value must match
    while read -r package field pattern; do
        value=$(dpkg-deb -f "${debs_of[$package]}" "$field")
        [[ $value =~ $pattern ]] || fail "$package: $field is '$value', expected to match $pattern"
    done <<FIELDS
tavrin Section ^electronics$
tavrin Priority ^optional$
tavrin Architecture ^$arch$
tavrin Maintainer ^.+<.+@.+>$
tavrin Version ^${version//./\\.}$
tavrin Depends (^|, )libqt6widgets6[^,]*,
tavrin Depends (^|, )libc6
tavrin Depends (^|, )fonts-wqy-microhei \| fonts-noto-cjk(,|$)
tavrin Depends (^|, )tavrin-cli \(= ${version//./\\.}\)(,|$)
tavrin Description ^setup tool for the Tavrin serial controller
tavrin-cli Section ^electronics$
tavrin-cli Priority ^optional$
tavrin-cli Architecture ^$arch$
tavrin-cli Maintainer ^.+<.+@.+>$
tavrin-cli Depends (^|, )libc6
tavrin-cli Description ^command-line programmer for the Tavrin serial controller
FIELDS
    # A headless box installs tavrin-cli without Qt, a display or a font:
    # nothing of them in its Depends, nor among the libraries its programs
    # load, and the programs answer --help from the unpacked package.
    depends=$(dpkg-deb -f "${debs_of[tavrin-cli]}" Depends)
    if [[ $depends =~ (qt|fonts-|libx|libgl|libegl|libfontconfig|libfreetype|tavrin) ]]; then
        fail "tavrin-cli depends on ${BASH_REMATCH[1]}...: $depends"
    fi
    dpkg-deb -x "${debs_of[tavrin-cli]}" "$work/cli"
    for program in tavrin-program tavrin-controller; do
        ldd "$work/cli/usr/bin/$program" >"$work/ldd" || fail "ldd $program failed"
        if grep -Ei 'not found|libqt|libgl|libx11|fontconfig|freetype' "$work/ldd" >&2; then
            fail "$program of tavrin-cli loads the libraries above"
        fi
        usage=$(env -u DISPLAY -u WAYLAND_DISPLAY "$work/cli/usr/bin/$program" --help) \
            || fail "$program --help from tavrin-cli failed"
        [[ $usage == "Usage: $program "* ]] || fail "$program --help from tavrin-cli printed '$usage'"
    done
    # Lintian, where installed, at every level; the test build is not made
    # with Debian's hardening flags (make package is, and checks them).
    if command -v lintian >/dev/null; then
        for package in tavrin-cli tavrin; do
            "$source_dir/packaging/lintian_check.sh" \
                --suppress-tags hardening-no-fortify-functions,hardening-no-relro,hardening-no-bindnow \
                "${debs_of[$package]}" >"$work/lintian" 2>&1 \
                || { cat "$work/lintian" >&2; fail "lintian finds fault with $package"; }
        done
    fi
    ;;
*)
    echo "usage: $0 tree|package BUILD_DIR EXPECTED_LIST" >&2
    exit 2
    ;;
esac
[ "$failures" -eq 0 ]
