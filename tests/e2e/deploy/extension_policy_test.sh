#!/usr/bin/env bash
# Runs extension_policy.test.mjs as root with a private copy of /etc, where
# Chromium reads its managed policies and native host manifests (Debian's
# chromium reads no other policy folder).
set -uo pipefail
. "$(dirname "$0")/../lib/private_etc.sh"
private_etc "$0" "$@" || { echo "skipped: Chromium's policy folder is /etc/chromium/policies; a private copy of /etc needs root"; exit 0; }
exec node --test --test-reporter=spec "$(dirname "$0")/extension_policy.test.mjs"
