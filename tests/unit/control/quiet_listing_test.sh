#!/usr/bin/env bash
# ctest's discovery of a test binary run without a device library: the
# module's word that none loads stays out of the build log, while a listing
# that fails still shows why. Usage: quiet_listing_test.sh BINARY RUNNER...
# (RUNNER: the binary's CROSSCOMPILING_EMULATOR, as discovery runs it).
set -uo pipefail
. "$(dirname "$0")/../../e2e/lib/check.sh"
binary=$1
shift

errors=$("$@" "$binary" --gtest_list_tests 2>&1 >/dev/null)
check "a listing prints nothing on stderr" test -z "$errors"
[ -z "$errors" ] || echo "$errors" >&2
"$@" "$binary" --gtest_list_tests >/dev/null 2>&1
check "a listing succeeds" test $? -eq 0

errors=$("$@" /bin/sh -c 'echo "no tests here" >&2; exit 3' --gtest_list_tests 2>&1 >/dev/null)
status=$?
check "a failed listing keeps its status" test "$status" -eq 3
check "a failed listing shows its stderr" test "$errors" = "no tests here"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
