#!/usr/bin/env python3
"""A forged SADP neighbour: waits for an inquiry on port 37020 (in the group),
then answers the sender with COUNT ProbeMatch datagrams, each with its own
IPv4Address. Most keys are distinct dotted addresses (10.200.x.y); every
seventh answer carries a key or MAC in a wrong form instead (leading zeros,
five parts, a 6 KB key with terminal escapes and markup, a MAC with letters
past F). --ready FILE is created once it listens; prints how many went out.

usage: sadp_flood.py COUNT [--ready FILE]
"""
import argparse
import socket
import struct
import time

ap = argparse.ArgumentParser()
ap.add_argument("count", type=int)
ap.add_argument("--ready")
args = ap.parse_args()

BAD_KEYS = ["010.200.0.1", "10.200.0.1.5", "10.200.0.256", " 10.200.0.2", "10.200.0.3\x1b[31m",
            "<b>" + "\x1b]0;owned\x07" * 400 + "</b>", "1e1.2.3.4"]

sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 1 << 20)
mreq = struct.pack("4s4s", socket.inet_aton("239.255.255.250"), socket.inet_aton("0.0.0.0"))
sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, mreq)
sock.bind(("0.0.0.0", 37020))
if args.ready:
    open(args.ready, "w").close()
while True:
    data, peer = sock.recvfrom(65535)
    if b"inquiry" in data:
        break
sent = 0
for i in range(args.count):
    if i % 7 == 6:
        key = BAD_KEYS[(i // 7) % len(BAD_KEYS)]
        mac = "GG-19-b6-%02x-%02x-%02x" % (i >> 16 & 255, i >> 8 & 255, i & 255)
    else:
        key = "10.200.%d.%d" % (i // 250, 1 + i % 250)
        mac = "44-19-b6-%02x-%02x-%02x" % (i >> 16 & 255, i >> 8 & 255, i & 255)
    answer = ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ProbeMatch><DeviceDescription>DS-%d</DeviceDescription>"
              "<MAC>%s</MAC><IPv4Address>%s</IPv4Address><Activated>true</Activated></ProbeMatch>" % (i, mac, key))
    sock.sendto(answer.encode(), peer)
    sent += 1
    if sent % 50 == 0:
        time.sleep(0.002)  # paced so that the listener's socket buffer keeps up
print(sent, flush=True)
