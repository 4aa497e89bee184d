#!/usr/bin/env bash
# The user PIN of a simulated token, verified, blocked, unlocked and changed
# through `varkel session` as a page drives it, with the token taken out and
# put back in between. Usage: pin_e2e.sh BIN_DIR
set -euo pipefail

varkel="$1/varkel"
work=$(mktemp -d)
export VARKEL_SIM_DIR="$work/state"
token="$work/token.json"
step=""

cleanup() {
  if [[ -n ${SESSION_PID:-} ]]; then kill "$SESSION_PID" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL at ${step}: $*" >&2
  if [[ -s $work/session.err ]]; then sed 's/^/session: /' "$work/session.err" >&2; fi
  exit 1
}

start_session() {
  coproc SESSION { exec "$varkel" session --device sim 2>"$work/session.err"; }
  next_id=0
}

stop_session() {
  local pid=$SESSION_PID
  exec {SESSION[1]}>&-
  wait "$pid" || fail "the session ended with status $?"
  unset SESSION_PID
}

# call METHOD JSON_ARGS: the result string in $result.
call() {
  step="$1 $2"
  next_id=$((next_id + 1))
  printf '{"id":%d,"method":"%s","args":%s}\n' "$next_id" "$1" "$2" >&"${SESSION[1]}"
  local line
  while true; do
    IFS= read -r -t 20 line <&"${SESSION[0]}" || fail "no answer"
    [[ $line == *"\"id\":$next_id,"* ]] && break
  done
  [[ $line =~ \"result\":\"([^\"]*)\" ]] || fail "not a result: $line"
  result=${BASH_REMATCH[1]}
}

# expect METHOD JSON_ARGS RESULT
expect() {
  call "$1" "$2"
  [[ $result == "$3" ]] || fail "got \"$result\", expected \"$3\""
}

open_device() {
  call OpenDevice '[0]'
  [[ $result != FALSE ]] || fail "no token found"
}

"$varkel" token init "$token" --user-pin 1234 --so-pin 12345678 >/dev/null
"$varkel" token insert "$token" >/dev/null

start_session
open_device
expect VerifyUserPin '[0,"1234"]' 1
# Three tries: two wrong PINs leave one, the third blocks the PIN.
expect VerifyUserPin '[0,"0000"]' 0
expect VerifyUserPin '[0,"0000"]' 0
expect VerifyUserPin '[0,"0000"]' -1
expect VerifyUserPin '[0,"1234"]' -1
expect UnLockUserPin '["12345678","5678"]' S_OK
expect VerifyUserPin '[0,"5678"]' 1
expect ChangeUserPin '[0,"5678","2468"]' S_OK
expect VerifyUserPin '[0,"2468"]' 1
stop_session

# The change lives in the token image: out, in, and a new session.
step="remove and insert"
"$varkel" token remove >/dev/null
"$varkel" token insert "$token" >/dev/null

start_session
open_device
expect VerifyUserPin '[0,"2468"]' 1
expect VerifyUserPin '[0,"5678"]' 0
# Five tries for the SO PIN: four wrong ones are plain failures, the fifth
# blocks it, and then even the right one gets "0".
for _ in 1 2 3 4; do expect UnLockUserPin '["87654321","1111"]' S_FALSE; done
expect UnLockUserPin '["87654321","1111"]' 0
expect UnLockUserPin '["12345678","1111"]' 0
expect VerifyUserPin '[0,"2468"]' 1
stop_session

echo "PIN end to end: ok"
