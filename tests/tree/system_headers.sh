#!/bin/bash
# system_headers.sh SOURCE_DIR: fails when the system is reached from outside
# platform/ and link/, the two folders that keep it (the tests, benchmarks,
# fuzz targets and tools aside, which may reach it as they like):
# - a system header or one of the two folders' system halves included
#   anywhere else;
# - a _posix or _windows source anywhere else;
# - a CMake source list that differs by system (if(WIN32)) anywhere else
#   than the top level, cmake/, platform/, link/ and the tests.
set -euo pipefail
cd "${1:?source folder}"

kept='^\./(platform|link|tests|bench|fuzz|tools|build[^/]*)/'
system_headers='unistd\.h|fcntl\.h|sys/[^>]*|termios\.h|poll\.h|pty\.h|signal\.h|windows\.h|io\.h|dirent\.h|pwd\.h|grp\.h|pthread\.h|spawn\.h|shlobj\.h|linux/[^>]*'
system_halves='platform/(posix_call|windows_call|posix_file)\.h|(platform|link)/[a-z_]*_(posix|windows)\.h'
status=0

sources=$(find . \( -name 'build*' -o -name '.git' \) -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print |
  grep -Ev "$kept" | sort || true)
for file in $sources; do
  found=$(grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*(<($system_headers)>|\"($system_halves)\")" "$file" || true)
  if [ -n "$found" ]; then
    while IFS= read -r line; do echo "$file:$line: the system is reached through platform/ or link/ only" >&2; done <<<"$found"
    status=1
  fi
  case "$file" in
    *_posix.cpp|*_posix.h|*_windows.cpp|*_windows.h)
      echo "$file: a system's own half belongs in platform/ or link/" >&2
      status=1 ;;
  esac
done

lists=$(find . \( -name 'build*' -o -name '.git' \) -prune -o -type f -name CMakeLists.txt -print |
  grep -Ev "$kept" | grep -v '^\./CMakeLists\.txt$' | sort || true)
for list in $lists; do
  if grep -nE '^[^#]*\bWIN32\b' "$list" >&2; then
    echo "$list: sources that differ by system belong in platform/ or link/" >&2
    status=1
  fi
done
exit $status
