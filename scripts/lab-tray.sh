#!/bin/sh
# Runs the whole program in a lab LAN under a private X server with a tray host, for a person
# to look at and to measure what it costs while idle: it opens the tray's window with a click,
# photographs the screen, samples CPU time and resident memory over a minute, then ends the
# program with SIGTERM (what logout sends) and reports its exit status. Needs root (the lab),
# Xvfb, trayer, xdotool and ImageMagick.
#
#   lab-tray.sh VELMORA [SECONDS]     e.g. sudo scripts/lab-tray.sh build/release/src/velmora
set -eu

program="$(realpath "$1")"
seconds="${2:-60}"
here="$(cd "$(dirname "$0")" && pwd)"
lab="tray$$"
out="${OUT:-$(pwd)}"
home="$(mktemp -d /tmp/velmora-lab-home.XXXXXX)"
xvfb="" trayer="" app=""

cleanup() {
  for pid in $app $trayer $xvfb; do kill "$pid" 2>/dev/null || true; done
  "$here/lab.sh" destroy "$lab" >/dev/null 2>&1 || true
  rm -rf "$home"
}
trap cleanup EXIT INT TERM

"$here/lab.sh" create "$lab" --host 02:00:00:00:00:10 --host 00:1b:63:84:45:e6 \
  --host 3c:22:fb:00:00:12 --host b8:27:eb:00:00:13 >/dev/null

# The X server's socket is a file, so the program reaches it from inside the lab's namespace.
exec 3>"$home/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
exec 3>&-
while [ ! -s "$home/display" ]; do sleep 0.1; done
export DISPLAY=":$(cat "$home/display")"
trayer --edge top --align right --widthtype request --height 24 --SetDockType true >/dev/null 2>&1 &
trayer=$!

export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
export XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/.runtime" VELMORA_VENDOR_SOURCES=""
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
"$here/lab.sh" exec "$lab" h0 "$program" &
app=$!
sleep 15   # the first scan: two sweep rounds, names, the manufacturer table

pid="$(pgrep -P "$app" -f "$program" || echo "$app")"
xdotool mousemove 1268 12 click 1
sleep 1
import -window root "$out/lab-tray.png"
xdotool mousemove 640 600 click 1

ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
start="$(ticks)"
sleep "$seconds"
used="$(( $(ticks) - start ))"
hz="$(getconf CLK_TCK)"
rss="$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")"
echo "idle CPU: $(echo "scale=3; 100 * $used / $hz / $seconds" | bc) % over ${seconds} s"
echo "resident: $((rss / 1024)) MB"

kill -TERM "$pid"
status=0
wait "$app" || status=$?
app=""
echo "exit status after SIGTERM: $status"
echo "screenshot: $out/lab-tray.png"
