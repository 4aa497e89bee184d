#!/usr/bin/env bash
# The module exports exactly its four entry points.
set -euo pipefail
module="$1/libvarkel.so"
got=$(nm -D --defined-only "$module" | awk '{print $3}' | sort)
want=$(printf '%s\n' DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer)
if [ "$got" != "$want" ]; then
  echo "unexpected exports of $module:"; diff <(echo "$want") <(echo "$got") || true
  exit 1
fi
