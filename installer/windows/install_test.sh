#!/usr/bin/env bash
# Under wine-run: installs varkel.msi silently and checks what it put in
# place: the control created by its ProgID finds the device library from
# another folder than its own, the host answers on loopback with the
# administrator's origins, and the registry holds exactly what regsvr32 of
# Varkel.dll writes, the setting and the logon entry. Then removes it and
# checks that the files and the registry are as they were before.
set -euo pipefail
msi=$(winepath -w "$1")
drive="$WINEPREFIX/drive_c"
folder="$drive/Program Files/Varkel"
system="$drive/windows/system32"
origins="https://login.example.com https://portal.example.com"
work="$HOME/install-test"
mkdir -p "$work"
fail() { echo "install test: $*" >&2; exit 1; }

# The registry under HKLM\Software and HKCU\Software, one sorted line per key
# and per value ("[key]" or "[key]<TAB>value" as a .reg file writes it),
# without Windows Installer's own records of what it installed.
snapshot() {
  local hive
  for hive in HKLM HKCU; do
    $WINE reg export "$hive\\Software" "$(winepath -w "$work/$1-$hive.reg")" /y >/dev/null
    iconv -f UTF-16LE -t UTF-8 "$work/$1-$hive.reg" | tr -d '\r' | awk '
      /^\[/ { key = $0; print key; next }
      /\\$/ { sub(/\\$/, ""); sub(/^ +/, ""); pending = pending $0; next }
      NF && key != "" { sub(/^ +/, ""); print key "\t" pending $0; pending = "" }'
  done | grep -v -e '^\[HKEY_LOCAL_MACHINE\\Software\\Classes\\Installer' \
                 -e '^\[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Installer' |
    LC_ALL=C sort >"$work/$1.txt"
}
added() { LC_ALL=C comm -13 "$work/$1.txt" "$work/$2.txt"; }
files() { (cd "$drive" && find . -path ./windows/Installer -prune -o -path ./windows/temp -prune -o -print | LC_ALL=C sort); }

snapshot before
files >"$work/files-before.txt"
$WINE msiexec /i "$msi" /qn ALLOWEDORIGINS="$origins" || fail "the install failed ($?)"
for file in Varkel.dll varkel.exe varkel-host.exe LICENSE.txt; do
  [ -f "$folder/$file" ] || fail "$file was not installed"
done
[ -f "$system/Ombrel.dll" ] || fail "Ombrel.dll was not installed in the system folder"

# The device library is found by its bare name from the system folder, as a
# browser in its own folder finds it.
version=$(WINEDEBUG=+loaddll $WINE "$folder/varkel.exe" call --progid VARKEL.VarkelCtrl.1 GetLibVersion \
          2>"$work/loaded.txt" | tr -d '\r')
[ "$version" = 1.0.0.3 ] || fail "the control by its ProgID said \"$version\", not 1.0.0.3"
grep -qiF 'system32\\Ombrel.dll' "$work/loaded.txt" || fail "Ombrel.dll was not loaded from the system folder"

# Started as the logon entry says, on a free port of its own.
logon=$($WINE reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Run' /v 'Varkel Host' | tr -d '\r' |
        sed -n 's/^ *Varkel Host *REG_SZ *//p')
[ "$logon" = '"C:\Program Files\Varkel\varkel-host.exe"' ] || fail "the logon entry is \"$logon\""
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
$WINE "$folder/varkel-host.exe" --listen "127.0.0.1:$port" >"$work/host.log" 2>&1 &
host=$!
hello() { curl -s -D - -H "Origin: $1" "http://127.0.0.1:$port/hello" | tr -d '\r'; }
for _ in $(seq 600); do
  answer=$(hello https://portal.example.com) && [ -n "$answer" ] && break
  kill -0 $host 2>/dev/null || fail "the host ended: $(cat "$work/host.log")"
  sleep 0.1
done
grep -q '"version":"1.0.0.3"' <<<"$answer" || fail "the host did not answer: $answer"
grep -qix 'access-control-allow-origin: https://portal.example.com' <<<"$answer" ||
  fail "the host does not allow the administrator's origin: $answer"
if hello https://other.example | grep -qi '^access-control-allow-origin'; then
  fail "the host allows an origin that was not set"
fi
# Stopped as the installer and a user stop it: the named stop request.
$WINE "$folder/varkel-host.exe" --stop --listen "127.0.0.1:$port" || fail "--stop failed"
wait $host || fail "the host did not stop cleanly: $(cat "$work/host.log")"
grep -q "varkel-host: stopped" "$work/host.log" || fail "the host did not say it stopped: $(cat "$work/host.log")"

snapshot installed
added before installed | { grep -vF 'CurrentVersion\Uninstall\' || true; } >"$work/msi-entries.txt"
# An administrator's later change outlives a repair (and so an upgrade) that
# gives no origins.
$WINE reg add 'HKLM\Software\Varkel' /v AllowedOrigins /d https://admin.example /f >/dev/null
$WINE msiexec /i "$msi" /qn REINSTALL=ALL REINSTALLMODE=vomus || fail "the repair failed ($?)"
setting=$($WINE reg query 'HKLM\Software\Varkel' /v AllowedOrigins | tr -d '\r' |
          sed -n 's/^ *AllowedOrigins *REG_SZ *//p')
[ "$setting" = https://admin.example ] || fail "the repair set the origins to \"$setting\""

mkdir -p "$work/saved"
cp "$folder/Varkel.dll" "$system/Ombrel.dll" "$work/saved/"

# The uninstall stops the running host first (its named stop request), on
# the default port as the logon entry starts it: in a network namespace of
# its own (root), where no other program holds that port. The stop request
# goes through wineserver, which the namespace does not separate.
running=
if [ "$(id -u)" = 0 ]; then
  unshare --net bash -c 'ip link set lo up && exec '"$WINE"' "$0"' "$folder/varkel-host.exe" \
    >"$work/running.log" 2>&1 &
  running=$!
  for _ in $(seq 600); do grep -q "listening on" "$work/running.log" && break; sleep 0.1; done
else
  echo "install test: not root, the uninstall's stop of a running host is not tried"
fi
$WINE msiexec /x "$msi" /qn || fail "the uninstall failed ($?)"
if [ -n "$running" ]; then
  wait $running || fail "the host did not stop cleanly at the uninstall: $(cat "$work/running.log")"
  grep -q "stopping (stop requested)" "$work/running.log" ||
    fail "the uninstall did not stop the host: $(cat "$work/running.log")"
fi
snapshot removed
files >"$work/files-removed.txt"
# The whole of both, as they were before: nothing left, nothing of the
# prefix's own taken away (its empty Run key among them).
changed=$(LC_ALL=C comm -3 "$work/files-before.txt" "$work/files-removed.txt")
[ -z "$changed" ] || fail "files differ from before the install (left, then taken): $changed"
changed=$(LC_ALL=C comm -3 "$work/before.txt" "$work/removed.txt")
[ -z "$changed" ] || fail "the registry differs from before the install (left, then taken): $changed"

# The same files in the same places, registered by regsvr32.
mkdir -p "$folder"
cp "$work/saved/Varkel.dll" "$folder/"
cp "$work/saved/Ombrel.dll" "$system/"
$WINE regsvr32 /s "C:\\Program Files\\Varkel\\Varkel.dll" || fail "regsvr32 failed ($?)"
snapshot registered
# Wine's RegisterTypeLib writes FLAGS with the disk-image bit, in decimal
# ("10"); the package writes the control bit alone ("2"), as Windows does.
{
  added removed registered | sed 's/\(\\1\.0\\FLAGS]	@=\)"10"$/\1"2"/'
  printf '%s\n' '[HKEY_LOCAL_MACHINE\Software\Varkel]' \
    "[HKEY_LOCAL_MACHINE\\Software\\Varkel]	\"AllowedOrigins\"=\"$origins\"" \
    '[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Run]	"Varkel Host"="\"C:\\Program Files\\Varkel\\varkel-host.exe\""'
} | LC_ALL=C sort >"$work/expected-entries.txt"
diff "$work/expected-entries.txt" "$work/msi-entries.txt" >&2 ||
  fail "the package's registry entries (>) differ from regsvr32's, the setting and the logon entry (<)"
echo "install test: installed, answered, matched regsvr32 and removed"
