#!/bin/sh
# Runs avahi-daemon inside a network namespace, on its own private system bus, so DNS-SD tests
# never touch this machine's interfaces or its real bus.
#
#   lab-avahi.sh bus DIR                  start a private system bus; prints its address
#   lab-avahi.sh daemon NS IFACE DIR      start avahi-daemon in namespace NS, on DIR's bus,
#                                         limited to IFACE (IPv4 only); waits until it is ready
#   lab-avahi.sh stop DIR                 end what this script started for DIR
#
# A D-Bus client (avahi-publish, avahi-browse, the program) reaches the daemon from any
# namespace with DBUS_SYSTEM_BUS_ADDRESS=unix:path=DIR/bus.sock. `daemon` needs root.
set -eu

bus_address() { echo "unix:path=$1/bus.sock"; }

# Running, and not just a zombie waiting for whoever reaps orphans here.
alive() {
    state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1) || return 1
    [ -n "$state" ] && [ "$state" != Z ]
}

start_bus() {
    dir="$1"
    mkdir -p "$dir"
    [ -S "$dir/bus.sock" ] && [ -f "$dir/bus.pid" ] && alive "$(cat "$dir/bus.pid")" &&
        { bus_address "$dir"; return; }
    cat >"$dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$dir/bus.sock</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
    dbus-daemon --config-file="$dir/bus.conf" --fork --print-pid >"$dir/bus.pid"
    bus_address "$dir"
}

start_daemon() {
    ns="$1" iface="$2" dir="$3"
    start_bus "$dir" >/dev/null
    cat >"$dir/avahi.conf" <<CONF
[server]
host-name=$ns
use-ipv4=yes
use-ipv6=no
allow-interfaces=$iface
enable-dbus=yes
ratelimit-interval-usec=0
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
publish-addresses=yes
publish-aaaa-on-ipv4=no
CONF
    # ip netns exec gives the command a private mount namespace: a tmpfs over /run holds the
    # daemon's fixed PID file and socket, and one over /etc/avahi/services hides static services.
    # shellcheck disable=SC2016
    DBUS_SYSTEM_BUS_ADDRESS="$(bus_address "$dir")" ip netns exec "$ns" sh -c '
        mount -t tmpfs tmpfs /run && mkdir -p /run/avahi-daemon &&
        mount -t tmpfs tmpfs /etc/avahi/services &&
        exec avahi-daemon --no-drop-root --no-chroot --no-rlimits --no-proc-title -f "$1"' \
        sh "$dir/avahi.conf" >"$dir/avahi.log" 2>&1 &
    echo $! >"$dir/avahi.pid"
    # Ready once the daemon owns its name on the bus and has joined the interface.
    i=0
    while [ $i -lt 100 ]; do
        if grep -q "Server startup complete" "$dir/avahi.log" 2>/dev/null; then
            return 0
        fi
        alive "$(cat "$dir/avahi.pid")" || break
        sleep 0.1
        i=$((i + 1))
    done
    echo "avahi-daemon in $ns did not start:" >&2
    cat "$dir/avahi.log" >&2
    exit 1
}

stop_all() {
    dir="$1"
    for name in avahi bus; do
        [ -f "$dir/$name.pid" ] || continue
        pid="$(cat "$dir/$name.pid")"
        kill "$pid" 2>/dev/null || true
        i=0
        while alive "$pid" && [ $i -lt 50 ]; do sleep 0.05; i=$((i + 1)); done
        rm -f "$dir/$name.pid"
    done
    rm -f "$dir/bus.sock"
}

case "${1:-}" in
    bus) start_bus "$2" ;;
    daemon) start_daemon "$2" "$3" "$4" ;;
    stop) stop_all "$2" ;;
    *) sed -n '2,12p' "$0" >&2; exit 2 ;;
esac
