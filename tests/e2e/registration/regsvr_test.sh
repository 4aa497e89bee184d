#!/usr/bin/env bash
# Registering the built module, creating its control by program identifier,
# unregistering it, and the type library's page declarations.
# Usage: regsvr_test.sh BIN_DIR SOURCE_DIR
set -uo pipefail
bin=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VARKEL_REGISTRY=$work/registry.json
varkel=$bin/varkel
module=$bin/libvarkel.so
source "$(dirname "$0")/../lib/check.sh"

contains() { grep -qF -- "$2" <<<"$1"; }

out=$("$varkel" regsvr "$module" 2>&1)
check "regsvr succeeds" test $? -eq 0
check "regsvr says so" contains "$out" "DllRegisterServer in $module succeeded"
cp "$VARKEL_REGISTRY" "$work/once.json"
"$varkel" regsvr "$module" >/dev/null 2>&1
check "registering twice leaves the same bytes" cmp -s "$VARKEL_REGISTRY" "$work/once.json"

out=$("$varkel" call --progid VARKEL.VarkelCtrl.1 GetLibVersion 2>/dev/null)
check "call by program identifier" test "$out" = "1.0.0.3"

out=$("$varkel" regsvr -u "$module" 2>&1)
check "regsvr -u succeeds" test $? -eq 0
check "regsvr -u says so" contains "$out" "DllUnregisterServer in $module succeeded"
out=$("$varkel" call --progid VARKEL.VarkelCtrl.1 GetLibVersion 2>&1)
check "call after unregistering fails with status 2" test $? -eq 2
check "and says the class is not registered" \
  contains "$out" "VARKEL.VarkelCtrl.1 is not registered"

printf '{"format": "varkel-registry/1", "keys": {' >"$VARKEL_REGISTRY"
out=$("$varkel" regsvr "$module" 2>&1)
check "a corrupt registry fails regsvr with status 2" test $? -eq 2
check "and says which step and why" contains "$out" "SELFREG_E_TYPELIB (0x80040200)"
check "naming the corrupt file" contains "$out" "$VARKEL_REGISTRY is corrupt"
out=$("$varkel" call --progid VARKEL.VarkelCtrl.1 GetLibVersion 2>&1)
check "call with a corrupt registry says so" contains "$out" "is corrupt"

out=$("$varkel" regsvr "$work/none.so" 2>&1)
check "a missing module fails with status 2" test $? -eq 2
check "and says it cannot be loaded" contains "$out" "cannot load $work/none.so"
out=$("$varkel" regsvr "$bin/libvarkel-platform.so" 2>&1)
check "a library without the entry point fails" contains "$out" "has no DllRegisterServer"

out=$("$varkel" typelib --module "$module" 2>/dev/null)
check "typelib prints the library" contains "$out" "library VarkelLib"
check "with the declared type of pdwState" \
  contains "$out" '[id(4), helpstring("method GetDevState")] BSTR GetDevState(unsigned long* pdwState);'
"$varkel" typelib --dts --module "$module" 2>/dev/null >"$work/varkel.d.ts"
check "web/varkel.d.ts is the type library's output" diff -u "$src/web/varkel.d.ts" "$work/varkel.d.ts"

echo "$passed passed, $failed failed"
test "$failed" -eq 0
