#!/usr/bin/env bash
# The allowlist as every transport takes it: the administrator's
# /etc/varkel/host.json and the user's file apply to the WebSocket and to
# native messaging alike; plain http off loopback only where the setting
# names the risk; a settings file that is no proper one stops the host with
# the reason; and the device library the host binds is said at start, an
# unusable --device stopping it. Root: /etc is a private copy (private_etc).
set -uo pipefail
bin=$1
. "$(dirname "$0")/../lib/check.sh"
. "$(dirname "$0")/../lib/private_etc.sh"
private_etc "$0" "$@" || { echo "skipped: needs root for a private /etc"; exit 0; }
work=$(mktemp -d)
chmod 700 "$work"
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" VARKEL_SIM_DIR="$work/sim"
mkdir -p "$XDG_CONFIG_HOME/varkel" /etc/varkel
cat >/etc/varkel/host.json <<'JSON'
{ "allowOrigins": ["https://admin.example", "http://plain.example"],
  "allowInsecureHttpOrigins": ["http://legacy.example"] }
JSON
echo '{"allowOrigins":["https://user.example","http://localhost:8080"]}' \
  >"$XDG_CONFIG_HOME/varkel/host.json"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$bin/varkel-host" --listen "127.0.0.1:$port" --device sim >"$work/host.log" 2>&1 &
for _ in $(seq 100); do grep -q "listening on" "$work/host.log" && break; sleep 0.1; done

# allowed or refused, as the WebSocket host answers the origin's /hello.
websocket() {
  curl -s -D - -o /dev/null -H "Origin: $1" "http://127.0.0.1:$port/hello" | tr -d '\r' |
    grep -qix "access-control-allow-origin: $1" && echo allowed || echo refused
}
# allowed or refused, as a native host started by the browser answers the
# origin the extension gives it.
native() {
  python3 - "$bin/varkel-host" "$1" <<'PY'
import json, struct, subprocess, sys
host = subprocess.Popen([sys.argv[1], "--native-messaging", "--device", "sim"],
                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
body = json.dumps({"origin": sys.argv[2]}).encode()
host.stdin.write(struct.pack("=I", len(body)) + body)
host.stdin.flush()
size = struct.unpack("=I", host.stdout.read(4))[0]
answer = json.loads(host.stdout.read(size))
host.stdin.close()
host.wait(timeout=20)
print("allowed" if "hello" in answer else "refused")
PY
}

while read -r origin want; do
  for transport in websocket native; do
    got=$($transport "$origin")
    check "$transport: $origin is $want (got $got)" test "$got" = "$want"
  done
done <<'CASES'
https://admin.example allowed
https://user.example allowed
http://localhost:8080 allowed
http://legacy.example allowed
http://plain.example refused
https://other.example refused
CASES
check "the refusal of plain http is logged with its reason" \
  grep -q "not allowing http://plain.example (from /etc/varkel/host.json): plain http off loopback" "$work/host.log"
check "the knowing use of plain http is logged as a warning" \
  grep -q "warning: allowing plain-http http://legacy.example (from /etc/varkel/host.json)" "$work/host.log"
check "the device library is logged with its chooser" \
  grep -q "device library .*libvarkel-sim.so (chosen by --device), loads" "$work/host.log"

# What stops the host at start, and the reason it gives.
stops() {
  local want=$1
  shift
  timeout 20 "$bin/varkel-host" --listen 127.0.0.1:0 "$@" >"$work/stop.log" 2>&1
  local status=$?
  [ "$status" = 2 ] && grep -q -- "$want" "$work/stop.log" ||
    { echo "exit $status: $(cat "$work/stop.log")" >&2; return 1; }
}
check "an explicit --device that does not load" \
  stops "--device /nonexistent.so: /nonexistent.so: cannot open shared object file" --device /nonexistent.so
user="$XDG_CONFIG_HOME/varkel/host.json"
rm "$user" && ln -s /dev/zero "$user"
check "host.json as a link to /dev/zero" stops "$user: not a regular file" --device sim
rm "$user" && mkfifo "$user"
check "host.json as a FIFO" stops "$user: not a regular file" --device sim
rm "$user" && printf '{\n  "allowOrigins": [\n    "https://a.example"\n  ]\n' >"$user"
check "a malformed host.json, by line and column" stops "$user: not a JSON object (incomplete JSON at line 5, column 1)" --device sim
rm "$user" && echo '{}' >"$user" && chown 65534 "$user"
check "another user's host.json" stops "$user: refused, the file belongs to another user" --device sim

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
