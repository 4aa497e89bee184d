#!/usr/bin/env bash
# varkel.exe on real COM, under wine-run --script: registering Varkel.dll,
# creating its control by program identifier (the default) and calling it,
# unregistering it, and what each command says for bad input.
# Usage: varkel_exe_test.sh BIN_DIR
set -uo pipefail
bin=$1
source "$(dirname "$0")/../lib/check.sh"
source "$(dirname "$0")/../lib/locales.sh"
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
# Arguments come whole from the wide command line: a character of the
# system's code page reaches the control as that page's bytes, as a script
# page's string does, and not as '?' (a sample of each: SHA-1 of the bytes).
check "é reaches the control as code page 1252's byte E9" \
  test "$(varkel call OrvSHA1 é 1)" = 1599E9FA41EC68C80230491902786BEE889F5BCB
locales=$(mktemp -d)
check "zh_CN.UTF-8 compiled for Wine to read the command line in" \
  compile_locales "$locales" zh_CN.UTF-8
check "under zh_CN, 中 reaches it as code page 936's D6 D0" \
  test "$(LOCPATH=$locales LC_ALL=zh_CN.UTF-8 varkel call OrvSHA1 中文 2)" = \
  66CB1675A06C10311F991AB9D6FB62407146F653
rm -rf "$locales"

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

# token init and insert take a path outside the code page (Cyrillic in 1252).
work=$(mktemp -d)
mkdir -p "$work/ключ" "$work/sim"
export VARKEL_SIM_DIR=$(winepath -w "$work/sim")
image=$(winepath -w "$work/ключ/алиса.json")
out=$(varkel token init "$image" 2>&1)
check "token init writes a file whose path the code page lacks [$out]" test -f "$work/ключ/алиса.json"
out=$(varkel token insert "$image" --reader "Reader 1" 2>&1)
check "token insert takes it [$out]" test $? -eq 0
out=$(varkel token list 2>&1)
check "token list names it [$out]" test "$out" = "Reader 1	$image"
rm -rf "$work"

echo "$passed passed, $failed failed"
test "$failed" -eq 0
