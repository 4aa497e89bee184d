#!/usr/bin/env bash
# varkel.exe on real COM, under wine-run --script: registering Varkel.dll,
# creating its control by program identifier (the default) and calling it,
# unregistering it, and what each command says for bad input.
# Usage: varkel_exe_test.sh BIN_DIR
set -uo pipefail
bin=$1
source "$(dirname "$0")/../lib/check.sh"
varkel() { $WINE "$bin/varkel.exe" "$@"; }
module=$(winepath -w "$bin/Varkel.dll")
contains() { grep -qF -- "$2" <<<"$1"; }
registered() { $WINE reg query 'HKCR\VARKEL.VarkelCtrl.1\CLSID' >/dev/null 2>&1; }
unregistered() { ! registered; }

out=$(varkel regsvr "$module" 2>&1)
check "regsvr succeeds" test $? -eq 0
check "regsvr says so, as on Linux [$out]" test "$out" = "DllRegisterServer in $module succeeded."
check "the ProgID is registered" registered

check "call by the default ProgID" test "$(varkel call GetLibVersion)" = 1.0.0.3
check "call --progid, words as strings" \
  test "$(varkel call --progid VARKEL.VarkelCtrl.1 OrvSHA1 abc 3)" = A9993E364706816ABA3E25717850C26C9CD0D89D
check "call by DISPID" test "$(varkel call '#12')" = 1.0.0.3
out=$(varkel call Nope 2>&1)
check "an unknown method fails with status 2" test $? -eq 2
check "named by its HRESULT [$out]" test "$out" = "error: DISP_E_UNKNOWNNAME (0x80020006)"
out=$(varkel call OrvSHA1 2>&1)
check "too few arguments [$out]" test "$out" = "error: DISP_E_BADPARAMCOUNT (0x8002000E)"
out=$(varkel call --device sim GetLibVersion 2>&1)
check "--device is refused with status 2" test $? -eq 2
check "saying where the device library comes from [$out]" contains "$out" "loads Ombrel.dll from its own folder"

out=$(varkel typelib --dts 2>&1)
check "typelib --dts is refused with status 2" test $? -eq 2
check "saying why [$out]" contains "$out" "tells only the declared types"

out=$(varkel regsvr -u "$module" 2>&1)
check "regsvr -u succeeds" test $? -eq 0
check "regsvr -u says so [$out]" test "$out" = "DllUnregisterServer in $module succeeded."
check "the ProgID is gone" unregistered
out=$(varkel call GetLibVersion 2>&1)
check "call after unregistering fails with status 2" test $? -eq 2
check "and says the ProgID is unknown [$out]" \
  contains "$out" "cannot create VARKEL.VarkelCtrl.1: CO_E_CLASSSTRING (0x800401F3)"

out=$(varkel regsvr 'C:\none\Varkel.dll' 2>&1)
check "a missing module fails with status 2" test $? -eq 2
check "and says it cannot be loaded [$out]" contains "$out" 'error: cannot load C:\none\Varkel.dll: '
out=$(varkel regsvr "$(winepath -w "$bin/Ombrel.dll")" 2>&1)
check "a library without the entry point fails [$out]" contains "$out" "has no DllRegisterServer entry point"

echo "$passed passed, $failed failed"
test "$failed" -eq 0
