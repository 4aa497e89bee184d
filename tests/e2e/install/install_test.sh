#!/usr/bin/env bash
# `cmake --install` of this build into a scratch DESTDIR: every program that
# an installed file names (the browsers' manifests, the native-messaging
# wrapper, the user service) is installed where that file says, under the
# build's install prefix. Usage: install_test.sh BUILD_DIR PREFIX
set -uo pipefail
. "$(dirname "$0")/../lib/check.sh"
build=$1
prefix=$2
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
DESTDIR=$dest cmake --install "$build" >"$dest.log" 2>&1 || { cat "$dest.log"; rm -f "$dest.log"; exit 1; }
rm -f "$dest.log"

# what names a program | the file | how the program is named in it
cases=(
  "Chromium's manifest|/etc/chromium/native-messaging-hosts/varkel.host.json|json"
  "Google Chrome's manifest|/etc/opt/chrome/native-messaging-hosts/varkel.host.json|json"
  "Firefox's manifest|/usr/lib/mozilla/native-messaging-hosts/varkel.host.json|json"
  "the native-messaging wrapper|$prefix/lib/varkel/varkel-native-host|exec"
  "the user service|$prefix/lib/systemd/user/varkel-host.service|unit"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r what file form <<<"$entry"
  case $form in
    json) named=$(sed -n 's/^ *"path": *"\(.*\)",*$/\1/p' "$dest$file") ;;
    exec) named=$(sed -n "s/^exec '\([^']*\)'.*/\1/p" "$dest$file") ;;
    unit) named=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$dest$file") ;;
  esac
  check "$what is installed" test -f "$dest$file"
  check "$what names an installed program ($named)" test -n "$named" -a -x "$dest$named"
  check "$what names it under the prefix $prefix" test "${named#"$prefix"/}" != "$named"
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
