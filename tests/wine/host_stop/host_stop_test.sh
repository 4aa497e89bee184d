#!/usr/bin/env bash
# Under wine-run and Xvfb (a window needs a display): varkel-host.exe is a program of the windows subsystem (no
# console window at logon) that still writes to what started it, and stops
# cleanly, its pages told, on each request a Windows session makes: the
# named stop request (`varkel-host.exe --stop`, as the installer and a user
# send it), WM_CLOSE (taskkill without /f) and the session's end
# (WM_ENDSESSION, wineboot --end-session). A stop for one port leaves a host
# on another running.
set -uo pipefail
# Usage: host_stop_test.sh VARKEL_HOST_EXE SIMULATED_OMBREL_DLL
bin=$(dirname "$1")
host="$1"
. "$(dirname "$0")/../../e2e/lib/check.sh"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
# The simulated key's device library beside the control: with a display, a
# missing one would open the control's message box.
cp "$bin/varkel-host.exe" "$bin/Varkel.dll" "$work/"
cp "$2" "$work/Ombrel.dll"
$WINE regsvr32 /s "$(winepath -w "$work/Varkel.dll")" || { echo "regsvr32 failed" >&2; exit 1; }

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
# start NAME: a host on a free port of its own, its output in NAME.log; sets
# port_NAME and pid_NAME.
start() {
  local port
  port=$(free_port)
  $WINE "$work/varkel-host.exe" --listen "127.0.0.1:$port" >"$work/$1.log" 2>&1 &
  eval "pid_$1=$! port_$1=$port"
  for _ in $(seq 600); do
    grep -q "listening on" "$work/$1.log" && return 0
    kill -0 $! 2>/dev/null || break
    sleep 0.1
  done
  echo "the host did not start: $(cat "$work/$1.log")" >&2
  return 1
}
# ended NAME WHY: it exits 0 having said why and that it stopped.
ended() {
  local pid status=0
  pid=$(eval echo "\$pid_$1")
  wait "$pid" || status=$?
  [ "$status" = 0 ] && grep -q "stopping ($2)" "$work/$1.log" && grep -q "varkel-host: stopped" "$work/$1.log" ||
    { echo "exit $status: $(cat "$work/$1.log")" >&2; return 1; }
}
# The PE optional header's Subsystem field: 2 is the windows GUI, 3 the console.
subsystem() {
  python3 - "$host" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
pe = struct.unpack_from("<I", data, 0x3C)[0]
sys.exit(0 if struct.unpack_from("<H", data, pe + 24 + 68)[0] == 2 else 1)
PY
}

check "built for the windows subsystem" subsystem
start first && start second
check "writes to the output it was given" grep -q "listening on http://127.0.0.1:$port_first/" "$work/first.log"
check "--stop for one port" $WINE "$work/varkel-host.exe" --stop --listen "127.0.0.1:$port_first"
check "that host stops cleanly" ended first "stop requested"
check "the host on the other port goes on" curl -sf -o /dev/null "http://127.0.0.1:$port_second/hello"
$WINE "$work/varkel-host.exe" --stop --listen "127.0.0.1:$port_first" >"$work/none.log" 2>&1
check "--stop where none listens says so" grep -q "no varkel-host of this session listens on port $port_first" "$work/none.log"

check "WM_CLOSE (taskkill)" $WINE taskkill /im varkel-host.exe >/dev/null 2>&1
check "stops it cleanly" ended second "window closed"

start third
$WINE wineboot --end-session >/dev/null 2>&1
check "the session's end stops it cleanly" ended third "the session ends"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
