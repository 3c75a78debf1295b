#!/usr/bin/env python3
"""Answers discovery probes: every datagram that arrives on PORT (and starts
with the expected bytes) is answered by sending each ANSWER file back to the
sender's address and port, in order.

usage: udp_responder.py PORT [--group ADDR] [--expect HEX] [--from-port P] ANSWER...
--from-port sends the answers from another socket bound to port P instead of
the listening socket (devices that answer from another port).
Prints "ready" on standard output once it listens.
"""
import argparse
import socket
import struct
import sys

ap = argparse.ArgumentParser()
ap.add_argument("port", type=int)
ap.add_argument("--group")
ap.add_argument("--expect", default="")
ap.add_argument("--from-port", type=int)
ap.add_argument("answers", nargs="+")
args = ap.parse_args()
answers = [open(path, "rb").read() for path in args.answers]
expect = bytes.fromhex(args.expect)

sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
sock.bind(("0.0.0.0", args.port))
if args.group:
    mreq = struct.pack("4s4s", socket.inet_aton(args.group), socket.inet_aton("0.0.0.0"))
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, mreq)
out = sock
if args.from_port:
    out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    out.bind(("0.0.0.0", args.from_port))
print("ready", flush=True)
while True:
    data, peer = sock.recvfrom(65535)
    if not data.startswith(expect):
        continue
    for a in answers:
        out.sendto(a, peer)
