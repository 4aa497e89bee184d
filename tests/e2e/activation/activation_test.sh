#!/usr/bin/env bash
# The units pass systemd's own check; varkel-host takes the socket systemd
# opened, serves a page, stops once idle and is started again by the next
# page; a socket it must not serve on stops it with a clear error.
set -uo pipefail
bin=$1
units=$2
. "$(dirname "$0")/../lib/check.sh"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT

# systemd-analyze prints what it finds wrong and still exits 0: no output
# is the pass.
mkdir -p "$work/units" "$work/runtime"
cp "$units/varkel-host.socket" "$work/units/"
sed "s#@VARKEL_HOST_PROGRAM@#$bin/varkel-host#" "$units/varkel-host.service.in" \
  >"$work/units/varkel-host.service"
verified() {
  local out
  out=$(XDG_RUNTIME_DIR="$work/runtime" systemd-analyze --user verify \
    "$work/units/varkel-host.socket" "$work/units/varkel-host.service" 2>&1) &&
    [ -z "$out" ] || { echo "$out" >&2; return 1; }
}
check "the units verify" verified
check "the preset enables the socket" grep -qx 'enable varkel-host.socket' "$units/90-varkel.preset"

# Starts systemd-socket-activate with the host on a free port of its own
# (with a second socket on the next port when asked); sets port and activator.
activate() {
  local address=$1 sockets=$2 try
  for try in 1 2 3 4 5 6 7 8; do
    port=$((20000 + RANDOM % 40000))
    local listen=(-l "$address:$port")
    [ "$sockets" = 2 ] && listen+=(-l "$address:$((port + 1))")
    : >"$work/log"
    systemd-socket-activate "${listen[@]}" "$bin/varkel-host" --device sim \
      --idle-exit 1 >>"$work/log" 2>&1 &
    activator=$!
    for _ in $(seq 50); do
      grep -q "^Listening on" "$work/log" && return 0
      kill -0 $activator 2>/dev/null || break
      sleep 0.05
    done
    wait $activator 2>/dev/null
  done
  echo "cannot start systemd-socket-activate" >&2
  return 1
}

# Waits (bounded) for the activated process to end; its status.
ended() {
  for _ in $(seq 200); do
    kill -0 $activator 2>/dev/null || { wait $activator; return; }
    sleep 0.05
  done
  echo "still running: $(cat "$work/log")" >&2
  return 99
}

program_of() { basename "$(readlink "/proc/$activator/exe")"; }

for round in first second; do
  activate 127.0.0.1 1 || exit 1
  check "$round: nothing but the socket before a page comes" \
    test "$(program_of)" = systemd-socket-activate
  check "$round: a page call through the activated host" \
    test "$("$bin/varkel" call --host "127.0.0.1:$port" OrvSHA1 abc 3)" = \
    A9993E364706816ABA3E25717850C26C9CD0D89D
  check "$round: the host runs in its place" test "$(program_of)" = varkel-host
  ended
  check "$round: exits 0 once idle" test $? -eq 0
  check "$round: says why it stopped" grep -q "stopping (no page for a while)" "$work/log"
done

# Sockets varkel-host must refuse: address, sockets handed over, the error.
refused=(
  "0.0.0.0|1|only loopback addresses"
  "127.0.0.1|2|2 sockets were handed over"
)
for case in "${refused[@]}"; do
  IFS='|' read -r address sockets want <<<"$case"
  activate "$address" "$sockets" || exit 1
  "$bin/varkel" call --host "127.0.0.1:$port" GetLibVersion >/dev/null 2>&1
  ended
  status=$?
  check "refuses ($want): exits 2" test $status -eq 2
  check "refuses ($want): says so" grep -q "$want" "$work/log"
done

# A Unix socket is no loopback TCP socket, whatever family it reads as.
: >"$work/log"
systemd-socket-activate -l "$work/host.sock" "$bin/varkel-host" --device sim >>"$work/log" 2>&1 &
activator=$!
for _ in $(seq 50); do
  grep -q "^Listening on" "$work/log" && break
  sleep 0.05
done
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).connect(sys.argv[1])' "$work/host.sock"
ended
status=$?
check "refuses a Unix socket: exits 2" test $status -eq 2
check "refuses a Unix socket: says so" grep -q "not a listening TCP socket" "$work/log"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
