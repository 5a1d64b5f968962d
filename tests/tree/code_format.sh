#!/bin/bash
# code_format.sh SOURCE_DIR: fails when a C++ file of the tree differs from
# the code's own layout (.clang-format), naming each place. Debian 12's
# clang-format (14) is the one the tree is formatted with:
#   find . \( -name 'build*' -o -name .git \) -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print0 |
#     xargs -0 clang-format -i
set -euo pipefail
cd "${1:?source folder}"
format=$(command -v clang-format || command -v clang-format-14 || true)
if [ -z "$format" ]; then
  echo "clang-format is missing: make test installs it" >&2
  exit 1
fi
find . \( -name 'build*' -o -name '.git' \) -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print0 |
  xargs -0 "$format" --dry-run --Werror
