#!/usr/bin/env python3
"""Answers discovery probes: every datagram that arrives on PORT (and starts
with the expected bytes) is answered by sending each ANSWER file back to the
sender's address and port, in order.

usage: udp_responder.py PORT [--group ADDR] [--expect HEX] [--ready FILE] ANSWER...
The group is joined before the port is bound, so a bound port means the
responder hears the group; --ready FILE is created once it listens.
"""
import argparse
import socket
import struct
import sys

ap = argparse.ArgumentParser()
ap.add_argument("port", type=int)
ap.add_argument("--group")
ap.add_argument("--expect", default="")
ap.add_argument("--ready")
ap.add_argument("answers", nargs="+")
args = ap.parse_args()
answers = [open(path, "rb").read() for path in args.answers]
expect = bytes.fromhex(args.expect)

sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
if args.group:
    mreq = struct.pack("4s4s", socket.inet_aton(args.group), socket.inet_aton("0.0.0.0"))
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, mreq)
sock.bind(("0.0.0.0", args.port))
if args.ready:
    open(args.ready, "w").close()
while True:
    data, peer = sock.recvfrom(65535)
    if not data.startswith(expect):
        continue
    for a in answers:
        sock.sendto(a, peer)
