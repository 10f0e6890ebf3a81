#!/usr/bin/env bash
# The desktop twin of scripts/demo.sh: set-up and build, the demo library on
# its default ports (the hosts a default build has built in, with its
# certificate), then the desktop program on the current display. Paste the
# address it prints into the url box and press Go!. The library is stopped
# when the program ends.
# Usage: scripts/demo_desktop.sh   (from a desktop session)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "demo_desktop: no display to show the window on; run it from a desktop session" >&2
  exit 1
fi

scripts/setup.sh build

resource_host=127.0.0.1:18080
preview_host=127.0.0.1:18443
# The program talks to the hosts it was built with; they must be the demo's.
for setting in "BRINDLECAST_RESOURCE_HOST:$resource_host" "BRINDLECAST_PREVIEW_HOST:$preview_host"; do
  name=${setting%%:*}
  wanted=${setting#*:}
  built=$(sed -n "s/^$name:STRING=//p" build/CMakeCache.txt)
  if [ "$built" != "$wanted" ]; then
    echo "demo_desktop: build/ was configured with $name=$built; the demo library serves $wanted" >&2
    exit 1
  fi
done

address="http://$resource_host/cases?id=ff808081769a6f150176a809d8d4049d"
port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

library_pid=""
stop_library() {
  if [ -n "$library_pid" ]; then
    kill "$library_pid" 2>/dev/null || true
    wait "$library_pid" 2>/dev/null || true
  fi
}
trap stop_library EXIT

if ! port_in_use 18080 && ! port_in_use 18443; then
  ready_file=$(mktemp)
  build/tools/demo_library/brindlecast-demo-library \
    --resource-port 18080 --preview-port 18443 --print-ready >"$ready_file" &
  library_pid=$!
  for _ in $(seq 1 200); do
    [ -s "$ready_file" ] && break
    kill -0 "$library_pid" 2>/dev/null || { echo "demo_desktop: the demo library did not start" >&2; exit 1; }
    sleep 0.05
  done
  [ -s "$ready_file" ] || { echo "demo_desktop: the demo library did not get ready" >&2; exit 1; }
  rm -f "$ready_file"
  echo "== demo library on http://$resource_host and https://$preview_host"
elif curl -fsS -o /dev/null \
    "http://$resource_host/api/open/reslib/content/detail?id=ff808081769a6f150176a809d8d4049d&_=0"; then
  echo "== a demo library already answers on $resource_host; using it"
else
  echo "demo_desktop: ports 18080 or 18443 are taken by something else" >&2
  exit 1
fi

echo "== paste this address into the url box and press Go!:"
echo "   $address"
echo "== files are saved in $(pwd)/build/src/app"
build/src/app/brindlecast
