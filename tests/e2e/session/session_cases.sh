#!/usr/bin/env bash
# The page protocol's cases, run the same against both forms of
# `varkel session`: every method's strings on the simulated key and with no
# device library (the module's message box comes to the page as a notice),
# DevChangeEvent on insertion and removal, dispatch errors by name.
# Usage: session_cases.sh linux BIN_DIR
#        session_cases.sh wine BIN_DIR SIM_DIR   (under wine-run --script, with
#        an X display for the message box; SIM_DIR holds the simulated Ombrel.dll)
set -uo pipefail
form=$1 bin=$(cd "$2" && pwd)
# A session that ended early fails the cases that follow, not the script.
trap '' PIPE
source "$(dirname "$0")/../lib/check.sh"
work=$(mktemp -d)
reader="Varkel Reader 7"
session_pid=

# The command lines of each form: `varkel ARGS` ($varkel), a session on the
# simulated key ($key_session) and one whose module finds no device library
# ($no_device_session). Files are named as the form's programs name them.
case $form in
  linux)
    export VARKEL_SIM_DIR=$work/sim VARKEL_REGISTRY=$work/registry.json
    varkel=("$bin/varkel")
    key_session=("$bin/varkel" session --device sim)
    call_device=(--device sim)
    greeted_device='{"name":"sim"}'  # the greeting names the device library chosen
    no_device_session=("$bin/varkel" session --device "$work/absent/libvarkel-absent.so")
    path() { printf '%s' "$1"; }
    ;;
  wine)
    # As installed: the control and its device library in one folder, the
    # control registered by regsvr32 and created by its ProgID. The module
    # of the other folder has no Ombrel.dll beside it, nor on the search path.
    path() { winepath -w "$1"; }
    mkdir -p "$work/varkel" "$work/no-device"
    cp "$bin/varkel.exe" "$bin/Varkel.dll" "$3/Ombrel.dll" "$work/varkel/"
    cp "$bin/varkel.exe" "$bin/Varkel.dll" "$work/no-device/"
    $WINE regsvr32 /s "$(path "$work/varkel/Varkel.dll")" || echo "FAILED: regsvr32 /s Varkel.dll" >&2
    export VARKEL_SIM_DIR=$(path "$work/sim")
    varkel=($WINE "$work/varkel/varkel.exe")
    key_session=("${varkel[@]}" session)
    call_device=()
    greeted_device=null  # the control's own string 3 chooses
    no_device_session=($WINE "$work/no-device/varkel.exe" session --module
                       "$(path "$work/no-device/Varkel.dll")")
    ;;
  *) echo "usage: session_cases.sh linux|wine BIN_DIR [SIM_DIR]" >&2; exit 64 ;;
esac

# Ends the page's input; the session answers what it got, then ends, with
# status 0 (also when a monitor thread still waits in the device library).
stop_session() {
  [[ -n $session_pid ]] || return 0
  exec {to_page}>&- {from_page}<&-
  [[ -n ${SESSION[1]:-} ]] && exec {SESSION[1]}>&-
  local status=0
  wait "$session_pid" 2>/dev/null || status=$?
  check "${session_cmd[*]} ends with status 0 [$status]" test "$status" = 0
  session_pid=
}
trap 'session_pid=; rm -rf "$work"' EXIT

start_session() {
  session_cmd=("$@")
  coproc SESSION { cd "$work" && exec "$@" 2>"$work/session.err"; }
  session_pid=$SESSION_PID
  exec {to_page}>&"${SESSION[1]}" {from_page}<&"${SESSION[0]}"
  next_id=0
}

# The session's next line that matches PATTERN (others are passed over), at
# most 30 s away (a Wine program's first start is slow); empty when none came.
next_line() {
  local line= deadline=$((SECONDS + 30))
  while ((SECONDS < deadline)) && IFS= read -r -t 30 line <&"$from_page"; do
    if grep -qE -- "$1" <<<"$line"; then
      printf '%s' "$line"
      return
    fi
  done
}

# expect METHOD JSON_ARGS RESULT: the call's answer is exactly that result.
expect() {
  next_id=$((next_id + 1))
  printf '{"id":%d,"method":"%s","args":%s}\n' "$next_id" "$1" "$2" >&"$to_page"
  local answer
  answer=$(next_line "^\\{\"id\":$next_id,")
  check "$1 $2 gives \"$3\" [$answer]" test "$answer" = "{\"id\":$next_id,\"result\":\"$3\"}"
}

# expect_line JSON_MESSAGE PATTERN_OF_THE_ANSWER NAME
expect_line() {
  printf '%s\n' "$1" >&"$to_page"
  local answer
  answer=$(next_line "$2")
  check "$3 [$answer]" test -n "$answer"
}

next_call() { next_line '^\{"call":'; }

"${varkel[@]}" token init "$(path "$work/alice.json")" --key 000102030405060708090A0B0C0D0E0F \
  >/dev/null
check "token init" test -f "$work/alice.json"

start_session "${key_session[@]}"
hello=$(next_line '^\{"hello":')
check "greeting [$hello]" \
  test "$hello" = '{"hello":{"protocol":1,"version":"1.0.0.3","maxMessageBytes":4194304,"device":'"$greeted_device"'}}'
expect GetLibVersion '[]' 1.0.0.3
expect OrvSHA1 '["abc",3]' A9993E364706816ABA3E25717850C26C9CD0D89D
expect GetDevState '[""]' 0
expect OpenDevice '[0]' FALSE
expect StartMonitor '[""]' ''

"${varkel[@]}" token insert "$(path "$work/alice.json")" --reader "$reader"
insert=$(next_call)
check "insert reaches the page, action first [$insert]" \
  grep -qE '^\{"call":"DevChangeEvent","seq":[0-9]+,"args":\["insert","Varkel Reader 7"\]\}$' <<<"$insert"
expect GetDevState '[""]' 1
expect OpenDevice '[0]' 1
expect GetUserName '[0]' Alice
expect ReadFileEx '[]' 000102030405060708090A0B0C0D0E0F
expect OrvCrypt '[0,0,0,"0123456789abcdef00112233445566770123456789abcdef",48]' \
  7B5A7A79A83E7494D117BD6373549FAA7B5A7A79A83E7494
expect OrvCrypt '[0,0,1,"7B5A7A79A83E7494D117BD6373549FAA7B5A7A79A83E7494",48]' \
  0123456789ABCDEF00112233445566770123456789ABCDEF
expect OrvCrypt '[0,1,0,"0123456789abcdef",16]' FALSE
expect VerifyUserPin '[0,"0000"]' 0
expect VerifyUserPin '[0,"1234"]' 1
expect UnLockUserPin '["12345678","5678"]' S_OK
expect ChangeUserPin '[0,"5678","2468"]' S_OK
expect VerifyUserPin '[0,"2468"]' 1
expect CloseDevice '[0]' ''

"${varkel[@]}" token remove --reader "$reader"
remove=$(next_call)
check "remove reaches the page [$remove]" \
  grep -qE '^\{"call":"DevChangeEvent","seq":[0-9]+,"args":\["remove","Varkel Reader 7"\]\}$' <<<"$remove"
expect GetDevState '[""]' 0
expect GetUserName '[0]' FALSE

expect_line '{"id":"v","dispid":12}' '^\{"id":"v","result":"1\.0\.0\.3"\}$' "GetLibVersion by DISPID"
expect_line '{"id":"c","method":"OrvSHA1"}' \
  '^\{"id":"c","error":\{"hresult":"0x8002000E","name":"DISP_E_BADPARAMCOUNT",' "too few arguments"
expect_line '{"id":"n","method":"Nope"}' \
  '^\{"id":"n","error":\{"hresult":"0x80020006","name":"DISP_E_UNKNOWNNAME",' "unknown method"
stop_session

# No device library: the module's message box is the page's notice, and the
# methods answer as the control answers without one.
start_session "${no_device_session[@]}"
notice=$(next_line '^\{"notice":')
check "load failure notice [$notice]" \
  test "$notice" = '{"notice":{"caption":"Error","text":"Load PellCommand dll file failed."}}'
expect GetLibVersion '[]' 1.0.0.3
expect StartMonitor '[""]' ''
expect GetDevState '[""]' FALSE
expect OpenDevice '[0]' FALSE
expect VerifyUserPin '[0,"1234"]' 0
expect UnLockUserPin '["12345678","5678"]' S_FALSE
expect ChangeUserPin '[0,"1234","2468"]' FALSE
expect GetUserName '[0]' FALSE
expect ReadFileEx '[]' FALSE
expect OrvSHA1 '["abc",3]' A9993E364706816ABA3E25717850C26C9CD0D89D
expect OrvCrypt '[0,0,0,"0123456789abcdef",16]' FALSE
expect CloseDevice '[0]' ''
stop_session

# Every program that serves a page ends with status 0 when its page goes,
# also right after StartMonitor: its monitor thread then still waits in the
# device library while the process exits. The end races with that thread,
# so each runs a few rounds.
monitor_line='{"id":1,"method":"StartMonitor","args":[""]}'
# FRAME TEXT: TEXT in native messaging's framing (its length, little-endian).
frame() {
  local n=${#1}
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((n & 255)) $((n >> 8 & 255)) \
    $((n >> 16 & 255)) $((n >> 24 & 255)))%s" "$1"
}
# ends_cleanly NAME INPUT_FILE COMMAND...: every round ends with status 0.
ends_cleanly() {
  local name=$1 input=$2 round status statuses=
  shift 2
  for round in 1 2 3 4 5; do
    status=0
    (cd "$work" && exec "$@" <"$input" >/dev/null 2>>"$work/session.err") || status=$?
    statuses+=" $status"
  done
  check "$name ends with status 0 after StartMonitor [$statuses]" test "$statuses" = " 0 0 0 0 0"
}
printf '%s\n' "$monitor_line" >"$work/monitor.lines"
: >"$work/nothing"
ends_cleanly "call StartMonitor" "$work/nothing" "${varkel[@]}" call "${call_device[@]}" StartMonitor x
ends_cleanly "session" "$work/monitor.lines" "${key_session[@]}"
if [[ $form == linux ]]; then
  ends_cleanly "varkel-host --stdio" "$work/monitor.lines" "$bin/varkel-host" --stdio --device sim
  mkdir -p "$work/config/varkel"
  echo '{"allowOrigins":["https://intranet.example"]}' >"$work/config/varkel/host.json"
  { frame '{"origin":"https://intranet.example"}' && frame "$monitor_line"; } >"$work/monitor.frames"
  ends_cleanly "varkel-host --native-messaging" "$work/monitor.frames" \
    env XDG_CONFIG_HOME="$work/config" "$bin/varkel-host" --native-messaging --device sim \
    chrome-extension://varkel/
fi

if ((failed)); then
  echo "session stderr:" >&2
  cat "$work/session.err" >&2
fi
echo "$form: $passed passed, $failed failed"
((failed == 0))
