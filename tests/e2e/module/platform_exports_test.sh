#!/usr/bin/env bash
# The platform library exports what its headers declare (the names in
# platform_exports.txt, whatever their overloads) and nothing else: no part
# it is built from, no copy of the C++ library's or Boost's code.
set -euo pipefail
library="$1/libvarkel-platform.so"
want="$(dirname "$0")/platform_exports.txt"
got=$(nm -DC --defined-only "$library" | awk '{$1 = $2 = ""; sub(/^ +/, ""); print}' |
      sed -E 's/\(.*//; s/\[abi:cxx11\]//' | sort -u)
if [ "$got" != "$(cat "$want")" ]; then
  echo "unexpected exports of $library (- expected, + exported):"
  diff "$want" <(echo "$got") || true
  exit 1
fi
