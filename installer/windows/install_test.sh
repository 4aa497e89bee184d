#!/usr/bin/env bash
# Under wine-run: installs varkel.msi silently, checks what it put in place
# (files, settings, the control by ProgID when the tool is in it), removes
# it and checks that nothing is left.
set -euo pipefail
msi=$(winepath -w "$1")
folder="$WINEPREFIX/drive_c/Program Files/Varkel"
origins="https://login.example.com https://portal.example.com"
fail() { echo "install test: $*" >&2; exit 1; }

$WINE msiexec /i "$msi" /qn ALLOWEDORIGINS="$origins" || fail "the install failed ($?)"
[ -f "$folder/Ombrel.dll" ] || fail "Ombrel.dll was not installed"
$WINE reg query 'HKLM\Software\Varkel' /v AllowedOrigins | tr -d '\r' | grep -qF "$origins" ||
  fail "the allowed origins were not set"
if [ -f "$folder/Varkel.dll" ]; then
  $WINE reg query 'HKCR\VARKEL.VarkelCtrl.1\CLSID' >/dev/null || fail "the ProgID is not registered"
fi
if [ -f "$folder/varkel.exe" ]; then
  version=$($WINE "$folder/varkel.exe" call --progid VARKEL.VarkelCtrl.1 GetLibVersion | tr -d '\r')
  [ -n "$version" ] || fail "the control did not answer by its ProgID"
fi
if [ -f "$folder/varkel-host.exe" ]; then
  $WINE reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Run' /v 'Varkel Host' >/dev/null ||
    fail "the host is not started at logon"
fi

$WINE msiexec /x "$msi" /qn || fail "the uninstall failed ($?)"
[ ! -e "$folder" ] || fail "files are left: $(ls "$folder")"
if $WINE reg query 'HKLM\Software\Varkel' >/dev/null 2>&1; then fail "the settings key is left"; fi
for key in 'HKCR\VARKEL.VarkelCtrl.1' 'HKCR\CLSID\{0A5CD42D-C6B2-4A61-8805-141CF195E5FA}' \
           'HKCR\TypeLib\{5F3D2911-751E-46C8-8469-70D5AB00E017}'; do
  if $WINE reg query "$key" >/dev/null 2>&1; then fail "$key is left"; fi
done
if $WINE reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Run' /v 'Varkel Host' >/dev/null 2>&1; then
  fail "the logon entry is left"
fi
echo "install test: installed, answered and removed"
