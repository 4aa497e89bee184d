#!/usr/bin/env bash
# A page in `varkel session --device sim` that called StartMonitor gets its
# DevChangeEvent function called on `varkel token insert` and `remove`; a
# removal followed at once by an insertion gives two calls in that order.
# Usage: session_events_test.sh BIN_DIR
set -uo pipefail
bin=$1
varkel=$bin/varkel
work=$(mktemp -d)
export VARKEL_SIM_DIR=$work/sim
export VARKEL_REGISTRY=$work/registry.json
reader="Varkel Reader 7"
source "$(dirname "$0")/../lib/check.sh"

coproc SESSION { exec "$varkel" session --device sim 2>"$work/session.err"; }
session_pid=$SESSION_PID
exec {to_page}>&"${SESSION[1]}" {from_page}<&"${SESSION[0]}"
trap '[[ -n $session_pid ]] && kill "$session_pid" 2>/dev/null; rm -rf "$work"' EXIT

# The session's next line that matches PATTERN (other lines, such as its
# greeting, are passed over), at most 10 s away; empty when none came.
next_line() {
  local line= deadline=$((SECONDS + 10))
  while ((SECONDS < deadline)) && IFS= read -r -t 10 line <&"$from_page"; do
    if grep -qE -- "$1" <<<"$line"; then
      printf '%s' "$line"
      return
    fi
  done
}
next_call() { next_line '^\{"call":'; }

# Waits, at most 10 s, until a thread of the session watches the readers: its
# monitor has made its first wait, and what happens from now on is reported.
watching() {
  local deadline=$((SECONDS + 10))
  while ((SECONDS < deadline)); do
    if grep -qs '^inotify wd:' /proc/"$session_pid"/fdinfo/*; then return 0; fi
    sleep 0.01
  done
  return 1
}

"$varkel" token init "$work/alice.json" >/dev/null
check "token init" test -f "$work/alice.json"

echo '{"id":1,"method":"StartMonitor","args":[""]}' >&"$to_page"
check "StartMonitor answers the empty string" test "$(next_line '"id":1')" = '{"id":1,"result":""}'
check "the monitor waits" watching

"$varkel" token insert "$work/alice.json" --reader "$reader"
insert=$(next_call)
check "insert reaches the page, action first [$insert]" \
  grep -qE '^\{"call":"DevChangeEvent","seq":[0-9]+,"args":\["insert","Varkel Reader 7"\]\}$' <<<"$insert"

"$varkel" token remove --reader "$reader"
remove=$(next_call)
check "remove reaches the page [$remove]" \
  grep -qE '"args":\["remove","Varkel Reader 7"\]' <<<"$remove"

"$varkel" token insert "$work/alice.json" --reader "$reader"
"$varkel" token remove --reader "$reader" && "$varkel" token insert "$work/alice.json" --reader "$reader"
first=$(next_call)
second=$(next_call)
third=$(next_call)
check "insert again [$first]" grep -qE '"args":\["insert","Varkel Reader 7"\]' <<<"$first"
check "a removal at once followed by an insertion: remove first [$second]" \
  grep -qE '"args":\["remove","Varkel Reader 7"\]' <<<"$second"
check "then insert [$third]" grep -qE '"args":\["insert","Varkel Reader 7"\]' <<<"$third"

# The page goes while the monitor waits: the session ends cleanly.
exec {to_page}>&-
[[ -n ${SESSION[1]:-} ]] && exec {SESSION[1]}>&-
status=0
wait "$session_pid" 2>/dev/null || status=$?
session_pid=
check "the session ends with status 0 once its page goes [$status]" test "$status" = 0

if ((failed)); then
  echo "session stderr:" >&2
  cat "$work/session.err" >&2
fi
echo "$passed passed, $failed failed"
((failed == 0))
