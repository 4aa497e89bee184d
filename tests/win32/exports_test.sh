#!/usr/bin/env bash
# Varkel.dll exports exactly its four entry points, by name, and imports
# only system DLLs (the runtime is linked in).
# Usage: exports_test.sh OBJDUMP Varkel.dll
set -uo pipefail
objdump=$1
module=$2
source "$(dirname "$0")/../e2e/lib/check.sh"

table=$("$objdump" -p "$module")
exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$table" | awk '/\[/ && NR > 1 {print $NF}' | sort)
check "the four Dll* entry points, nothing else" \
  test "$exports" = "$(printf '%s\n' DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer)"
imports=$(awk '/DLL Name:/ {print tolower($3)}' <<<"$table" | sort -u)
check "it imports DLLs" test -n "$imports"
for dll in $imports; do
  case $dll in
    kernel32.dll | user32.dll | gdi32.dll | advapi32.dll | ole32.dll | oleaut32.dll | msvcrt.dll) ;;
    *) check "$dll is a system DLL" false ;;
  esac
done
echo "$passed passed, $failed failed"
test "$failed" -eq 0
