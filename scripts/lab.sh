#!/bin/sh
# The test lab: a LAN made of network namespaces, for tests, demos and benchmarks. Nothing it
# builds touches this machine's own interfaces; every packet stays inside the lab.
#
#   lab.sh create LAB [--subnet A.B.C.D/P] [--gateway-mac MAC]
#                     [--host MAC[,ip=A.B.C.D][,ping][,noicmp]]...
#       Builds namespace LAB-gw (the router: bridge br0 holding the subnet's first address) and
#       one namespace LAB-hN per --host (interface lan0 with that MAC, the address ip= or the
#       subnet's address 10+N, default route via the router). "ping" lets every group of that
#       namespace open ICMP datagram sockets; "noicmp" makes the host ignore echo requests while
#       still answering ARP. Every namespace resolves names through the router's address.
#       The router and the other hosts know host 0, where the program under test runs, in
#       advance (see known_by_all). Prints "gateway NAMESPACE IP MAC" and "host N NAMESPACE IP
#       MAC" lines.
#   lab.sh exec LAB NODE COMMAND...   runs COMMAND inside LAB-NODE (gw, h0, h1, ...)
#   lab.sh crowd LAB COUNT            gives the router COUNT other neighbours (in place of those
#                                     of an earlier crowd), freshly confirmed, on addresses
#                                     outside the lab (no packet is sent): entries of the
#                                     machine's shared neighbour table that the kernel may not
#                                     reclaim for 15 s at least, as a busy second interface or
#                                     a machine's containers hold them
#   lab.sh destroy LAB                ends every process inside the lab and removes it
#   lab.sh prune                      removes labs left by test runs that have ended
#   lab.sh list                       the lab namespaces that exist
#
# Example:
#   sudo scripts/lab.sh create demo --host 02:00:00:00:00:10 --host 00:1b:63:00:00:11,noicmp
#   sudo scripts/lab.sh exec demo h0 ping -c1 10.77.0.11
#   sudo scripts/lab.sh destroy demo
set -eu

die() {
    echo "lab.sh: $*" >&2
    exit 1
}

ip_to_int() {
    # shellcheck disable=SC2046
    set -- $(echo "$1" | tr . ' ')
    [ $# -eq 4 ] || die "not an IPv4 address"
    echo $(( ($1 << 24) | ($2 << 16) | ($3 << 8) | $4 ))
}

int_to_ip() {
    echo "$(( ($1 >> 24) & 255 )).$(( ($1 >> 16) & 255 )).$(( ($1 >> 8) & 255 )).$(( $1 & 255 ))"
}

lab_namespaces() {
    ip netns list 2>/dev/null | awk '{print $1}' | grep -E "^$1-(gw|h[0-9]+)\$" || true
}

destroy() {
    for ns in $(lab_namespaces "$1"); do
        pids=$(ip netns pids "$ns" 2>/dev/null || true)
        if [ -n "$pids" ]; then
            # shellcheck disable=SC2086
            kill $pids 2>/dev/null || true
            sleep 0.2
            pids=$(ip netns pids "$ns" 2>/dev/null || true)
            # shellcheck disable=SC2086
            [ -z "$pids" ] || kill -9 $pids 2>/dev/null || true
        fi
        # Give back the entries of the kernel's shared neighbour table at once: a deleted
        # namespace keeps them until the kernel gets round to tearing it down, seconds later.
        ip -n "$ns" neigh flush all 2>/dev/null || true
        ip netns del "$ns" 2>/dev/null || true
        rm -rf "/etc/netns/$ns"
    done
}

in_ns() {
    ns="$1"
    shift
    ip netns exec "$ns" "$@"
}

prepare_namespace() {
    ns="$1"
    ip netns add "$ns"
    ip -n "$ns" link set lo up
    # Keep the resolver inside the lab: the router's address is the only name server.
    mkdir -p "/etc/netns/$ns"
    echo "nameserver $gateway_ip" > "/etc/netns/$ns/resolv.conf"
}

# All namespaces share one kernel neighbour table (1024 entries by default), and a sweep of a
# /22 from host 0 fills it with an entry per address for seconds. A host answers an ARP request
# only after noting the asker in that table, so a host that had to learn host 0 then could not
# answer at all: every other node gets a permanent entry for host 0, which the table's limit
# does not count.
known_by_all() {
    first_ip="$1"
    first_mac="$2"
    shift 2
    ip -n "$gw" neigh replace "$first_ip" lladdr "$first_mac" dev br0 nud permanent
    for ns in "$@"; do
        ip -n "$ns" neigh replace "$first_ip" lladdr "$first_mac" dev lan0 nud permanent
    done
}

# A link the kernel has not yet marked running drops every packet it is given, the first ARP
# request included, and a query that asks once then waits for nothing. The kernel marks links
# running in the background, under a lock that every namespace made or removed on this machine
# also takes: while others are busy with theirs, that can take seconds. A bridge port forwards
# only once its link runs as well.
link_runs() {
    ip -n "$1" -o link show dev "$2" 2>/dev/null | grep -q ' state UP ' || return 1
    ! ip -n "$1" -o link show dev "$2" | grep -q ' qdisc noop '
}

port_forwards() {
    bridge -n "$1" link show dev "$2" 2>/dev/null | grep -q ' state forwarding '
}

wait_until_running() {
    waited=0
    while :; do
        pending=""
        # A bridge without ports has no carrier and never runs; nothing crosses it then anyway.
        [ -z "$hosts" ] || link_runs "$gw" br0 || pending="$pending $gw/br0"
        index=0
        for _ in $hosts; do
            { link_runs "$gw" "p$index" && port_forwards "$gw" "p$index"; } ||
                pending="$pending $gw/p$index"
            link_runs "$lab-h$index" lan0 || pending="$pending $lab-h$index/lan0"
            index=$((index + 1))
        done
        [ -n "$pending" ] || return 0
        # Polls every 50 ms, up to a minute.
        [ "$waited" -lt 1200 ] || die "these links never started running:$pending"
        sleep 0.05
        waited=$((waited + 1))
    done
}

create() {
    lab="$1"
    shift
    subnet="10.77.0.0/24"
    gateway_mac="02:00:5e:77:00:01"
    hosts=""
    while [ $# -gt 0 ]; do
        case "$1" in
            --subnet) subnet="$2"; shift 2 ;;
            --gateway-mac) gateway_mac="$2"; shift 2 ;;
            --host) hosts="$hosts $2"; shift 2 ;;
            *) die "unknown option $1" ;;
        esac
    done
    [ -z "$(lab_namespaces "$lab")" ] || die "lab $lab exists already"
    prefix="${subnet#*/}"
    mask=$(( (0xFFFFFFFF << (32 - prefix)) & 0xFFFFFFFF ))
    network=$(( $(ip_to_int "${subnet%/*}") & mask ))
    gateway_ip=$(int_to_ip $((network + 1)))

    trap 'destroy "$lab"' EXIT
    gw="$lab-gw"
    prepare_namespace "$gw"
    ip -n "$gw" link add br0 address "$gateway_mac" type bridge
    ip -n "$gw" addr add "$gateway_ip/$prefix" dev br0
    ip -n "$gw" link set br0 up
    echo "gateway $gw $gateway_ip $gateway_mac"

    index=0
    first_ip=""
    first_mac=""
    others=""
    for spec in $hosts; do
        ns="$lab-h$index"
        mac="${spec%%,*}"
        host_ip=$(int_to_ip $((network + 10 + index)))
        prepare_namespace "$ns"
        ip -n "$gw" link add "p$index" type veth peer name lan0 address "$mac" netns "$ns"
        ip -n "$gw" link set "p$index" master br0 up
        for option in $(echo "$spec" | tr , ' ' | cut -d' ' -f2-); do
            case "$option" in
                "$mac") ;;
                ip=*) host_ip="${option#ip=}" ;;
                ping) in_ns "$ns" sysctl -qw net.ipv4.ping_group_range="0 2147483647" ;;
                noicmp) in_ns "$ns" sysctl -qw net.ipv4.icmp_echo_ignore_all=1 ;;
                *) die "unknown host option $option" ;;
            esac
        done
        ip -n "$ns" addr add "$host_ip/$prefix" dev lan0
        ip -n "$ns" link set lan0 up
        ip -n "$ns" route add default via "$gateway_ip"
        echo "host $index $ns $host_ip $mac"
        if [ -z "$first_ip" ]; then
            first_ip="$host_ip"
            first_mac="$mac"
        else
            others="$others $ns"
        fi
        index=$((index + 1))
    done
    # shellcheck disable=SC2086
    [ -z "$first_ip" ] || known_by_all "$first_ip" "$first_mac" $others
    wait_until_running
    trap - EXIT
}

crowd() {
    [ -n "$(lab_namespaces "$1")" ] || die "no lab $1"
    ip -n "$1-gw" neigh flush to 10.79.0.0/16 2>/dev/null || true
    # A confirmed (reachable) entry keeps a timer, and the kernel reclaims none that has one.
    awk -v count="$2" 'BEGIN {
        for (i = 0; i < count; i++)
            printf "neigh replace 10.79.%d.%d lladdr 02:00:4e:00:%02x:%02x dev br0 nud reachable\n",
                   int(i / 250), i % 250 + 1, int(i / 256), i % 256
    }' | ip -n "$1-gw" -batch -
}

prune() {
    for lab in $(ip netns list 2>/dev/null | awk '{print $1}' | sed -n 's/^\(vlab[0-9]*x[0-9]*\)-.*/\1/p' | sort -u); do
        owner=$(echo "$lab" | sed 's/^vlab\([0-9]*\)x.*/\1/')
        [ -d "/proc/$owner" ] || destroy "$lab"
    done
}

[ $# -ge 1 ] || die "usage: lab.sh create|exec|crowd|destroy|prune|list ..."
command="$1"
shift
case "$command" in
    create) [ $# -ge 1 ] || die "usage: lab.sh create LAB [options]"; create "$@" ;;
    exec)
        [ $# -ge 3 ] || die "usage: lab.sh exec LAB NODE COMMAND..."
        ns="$1-$2"
        shift 2
        exec ip netns exec "$ns" "$@"
        ;;
    crowd) [ $# -eq 2 ] || die "usage: lab.sh crowd LAB COUNT"; crowd "$1" "$2" ;;
    destroy) [ $# -eq 1 ] || die "usage: lab.sh destroy LAB"; destroy "$1" ;;
    prune) prune ;;
    list) ip netns list | awk '{print $1}' | grep -E -- '-(gw|h[0-9]+)$' || true ;;
    *) die "unknown command $command" ;;
esac
