# Shared by the shell tests: `check NAME COMMAND...` counts a case that must
# succeed; each test prints "N passed, N failed" at its end.
passed=0
failed=0

check() {
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name" >&2
  fi
}
