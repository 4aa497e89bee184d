#!/usr/bin/env bash
# Varkel.dll registered with regsvr32, every key and value it writes read
# back with reg, the container tests while it is registered, and nothing left
# after regsvr32 /u. Then, outside the registry, the control loaded from a
# folder without a device library and from one with the test's.
# Run by wine-run --script under Xvfb. Usage: control_test.sh BIN_DIR
set -uo pipefail
bin=$1
source "$(dirname "$0")/../e2e/lib/check.sh"

win() { winepath -w "$1"; }
dll=$(win "$bin/Varkel.dll")
folder=$(win "$bin/")
clsid='{0A5CD42D-C6B2-4A61-8805-141CF195E5FA}'
page='{62318E7F-7954-4EB1-B894-44F3A577A4CE}'
libid='{5F3D2911-751E-46C8-8469-70D5AB00E017}'
dispatch='{0B832921-9EE9-4C3C-8DCE-DE88FAF7C05A}'
events='{87F89CD2-0780-4323-A125-B081FA82648D}'

# value KEY NAME: the string value NAME (empty: the default) of HKCR\KEY.
value() {
  local line
  if [ -z "$2" ]; then
    line=$($WINE reg query "HKCR\\$1" /ve 2>/dev/null | tr -d '\r' | grep -E '^\s+\(Default\)\s+REG_SZ')
  else
    line=$($WINE reg query "HKCR\\$1" /v "$2" 2>/dev/null | tr -d '\r' | grep -E "^\s+$2\s+REG_SZ")
  fi
  [ -n "$line" ] || { echo "<none>"; return; }
  sed -E 's/^\s+\S+\s+REG_SZ\s{4}//' <<<"$line"
}
exists() { $WINE reg query "HKCR\\$1" >/dev/null 2>&1; }

# key | value name | data
expected="CLSID\\$clsid||Varkel Control
CLSID\\$clsid\\ProgID||VARKEL.VarkelCtrl.1
CLSID\\$clsid\\InprocServer32||$dll
CLSID\\$clsid\\InprocServer32|ThreadingModel|Apartment
CLSID\\$clsid\\ToolboxBitmap32||$dll, 1
CLSID\\$clsid\\MiscStatus\\1||132497
CLSID\\$clsid\\TypeLib||$libid
CLSID\\$clsid\\Version||1.0
VARKEL.VarkelCtrl.1||Varkel Control
VARKEL.VarkelCtrl.1\\CLSID||$clsid
CLSID\\$page||Varkel Property Page
TypeLib\\$libid\\1.0||Varkel ActiveX Control module
TypeLib\\$libid\\1.0\\409\\win32||$dll
TypeLib\\$libid\\1.0\\HELPDIR||$folder
Interface\\$dispatch||_DVarkel
Interface\\$dispatch\\TypeLib||$libid
Interface\\$dispatch\\TypeLib|Version|1.0
Interface\\$events||_DVarkelEvents
Interface\\$events\\ProxyStubClsid32||{00020420-0000-0000-C000-000000000046}"

check_registered() {
  while IFS='|' read -r key name data; do
    got=$(value "$key" "$name")
    check "HKCR\\$key ${name:-(default)} is $data (got $got)" test "$got" = "$data"
  done <<<"$expected"
  check "the Control key is there" exists "CLSID\\$clsid\\Control"
  check "the page has no threading model" test "$(value "CLSID\\$page\\InprocServer32" ThreadingModel)" = "<none>"
}

$WINE regsvr32 /s "$dll"
check "regsvr32 /s succeeds" test $? -eq 0
check_registered

$WINE "$bin/control_test.exe" --gtest_color=no --gtest_filter='Ole.*'
check "the container tests pass while registered" test $? -eq 0

$WINE regsvr32 /s "$dll"
check "registering twice succeeds" test $? -eq 0
check_registered
$WINE regsvr32 /s /u "$dll"
check "regsvr32 /s /u succeeds" test $? -eq 0
for key in "CLSID\\$clsid" "CLSID\\$page" VARKEL.VarkelCtrl.1 "TypeLib\\$libid" "Interface\\$dispatch" "Interface\\$events"; do
  check "HKCR\\$key is gone" bash -c "! $WINE reg query 'HKCR\\$key' >/dev/null 2>&1"
done
$WINE regsvr32 /s /u "$dll"
check "unregistering what is not registered succeeds" test $? -eq 0

# Outside the registry, each in a folder of its own with the test program,
# which finds Varkel.dll beside itself (and Varkel.dll its device library).
alone=$HOME/alone
events_dir=$HOME/events
mkdir -p "$alone" "$events_dir"
cp "$bin/Varkel.dll" "$bin/control_test.exe" "$alone/"
cp "$bin/Varkel.dll" "$bin/control_test.exe" "$events_dir/"
cp "$bin/event-device/Ombrel.dll" "$events_dir/"
$WINE "$alone/control_test.exe" --gtest_color=no --gtest_filter='Loaded.LoadFailure*'
check "without a device library: the message box" test $? -eq 0
$WINE "$events_dir/control_test.exe" --gtest_color=no --gtest_filter='Loaded.Monitor*'
check "with the test's device library: the monitor's event" test $? -eq 0

echo "$passed passed, $failed failed"
test "$failed" -eq 0
