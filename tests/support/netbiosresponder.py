#!/usr/bin/env python3
"""Answers NetBIOS node-status queries on UDP port 137 with a fixed list of names.

Run inside a lab namespace: netbiosresponder.py --name COMPUTER [--group WORKGROUP]
The group name (when given) comes first, as Windows and Samba list it, then the computer's
workstation (0x00) and file-server (0x20) names. Prints "ready" once the port is bound.
"""
import argparse
import socket
import struct

NBSTAT = 0x0021


def name_entry(name, suffix, group):
    flags = 0x8400 if group else 0x0400  # group bit, active
    return name.encode()[:15].ljust(15, b" ") + bytes([suffix]) + struct.pack(">H", flags)


def reply(query, names):
    transaction = query[:2]
    question_name = query[12:46]
    entries = b"".join(name_entry(*entry) for entry in names)
    statistics = bytes(46)  # unit id (MAC) and counters: all zero
    data = bytes([len(names)]) + entries + statistics
    return (transaction + struct.pack(">HHHHH", 0x8400, 0, 1, 0, 0) + question_name
            + struct.pack(">HHIH", NBSTAT, 1, 0, len(data)) + data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--name", required=True)
    parser.add_argument("--group")
    options = parser.parse_args()
    names = []
    if options.group:
        names.append((options.group, 0x00, True))
    names += [(options.name, 0x00, False), (options.name, 0x20, False)]

    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("0.0.0.0", 137))
    print("ready", flush=True)
    while True:
        query, sender = sock.recvfrom(2048)
        if len(query) >= 50 and struct.unpack(">H", query[46:48])[0] == NBSTAT:
            sock.sendto(reply(query, names), sender)


if __name__ == "__main__":
    main()
