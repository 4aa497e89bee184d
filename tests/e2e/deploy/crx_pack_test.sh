#!/usr/bin/env bash
# varkel-crx-pack on what a signer may hand it by mistake: each refused with
# its reason and no CRX written; a good key packs, and its ID is checked.
set -uo pipefail
pack=$1
zip=$2
. "$(dirname "$0")/../lib/check.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
openssl genrsa -out "$work/key.pem" 2048 2>/dev/null
openssl ecparam -name prime256v1 -genkey -noout -out "$work/ec.pem"
printf 'not a key' >"$work/junk.pem"
printf 'not a zip' >"$work/junk.zip"

refuses() {
  local want=$1
  shift
  rm -f "$work/out.crx"
  "$pack" "$@" "$work/out.crx" ${EXPECT:+"$EXPECT"} >"$work/out" 2>&1 && return 1
  grep -q -- "$want" "$work/out" && [ ! -s "$work/out.crx" ] || { cat "$work/out" >&2; return 1; }
}
check "a file that is no key" refuses "is no RSA private key" "$work/junk.pem" "$zip"
check "a key that is not RSA" refuses "is no RSA private key" "$work/ec.pem" "$zip"
check "a missing key" refuses "cannot read the signing key" "$work/none.pem" "$zip"
check "an archive that is no zip" refuses "is no zip archive" "$work/key.pem" "$work/junk.zip"
EXPECT=abcdefghijklmnopabcdefghijklmnop check "a key of another extension" \
  refuses "the key gives the extension ID .*, not abcdefghijklmnopabcdefghijklmnop" "$work/key.pem" "$zip"

id=$("$pack" "$work/key.pem" "$zip" "$work/out.crx")
check "a good key gives a CRX3 and a Chromium ID" test "$(head -c 4 "$work/out.crx")" = Cr24
check "the ID is 32 letters a to p" grep -qx '[a-p]\{32\}' <<<"$id"
check "the same key gives the same ID, as expected" "$pack" "$work/key.pem" "$zip" "$work/again.crx" "$id"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
