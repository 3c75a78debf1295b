#!/usr/bin/env python3
"""A DNS responder that answers every query with NXDOMAIN, after a delay for
the reverse names of chosen addresses; a negative delay drops the query. With
--log FILE, each question's name is appended to FILE as it arrives.
usage: slow_dns.py [--log FILE] LISTEN_IP ADDR=SECONDS...
"""
import socket
import sys
import threading
import time

args = sys.argv[1:]
log = None
if args[:1] == ["--log"]:
    log, args = args[1], args[2:]
listen = args[0]
delays = {}
for arg in args[1:]:
    addr, seconds = arg.split("=")
    rev = ".".join(reversed(addr.split("."))) + ".in-addr.arpa"
    delays[rev] = float(seconds)

sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.bind((listen, 53))


def qname(msg):
    labels, i = [], 12
    while i < len(msg) and msg[i] != 0:
        n = msg[i]
        labels.append(msg[i + 1:i + 1 + n].decode("ascii", "replace"))
        i += 1 + n
    return ".".join(labels).lower(), i + 5


def answer(msg, peer):
    name, end = qname(msg)
    if log:
        with open(log, "a") as f:
            f.write(name + "\n")
    delay = delays.get(name, 0)
    if delay < 0:
        return
    time.sleep(delay)
    flags = bytes([0x81, 0x83])  # response, recursion desired/available, NXDOMAIN
    sock.sendto(msg[:2] + flags + msg[4:6] + b"\0\0\0\0\0\0" + msg[12:end], peer)


while True:
    data, peer = sock.recvfrom(2048)
    if len(data) > 12:
        threading.Thread(target=answer, args=(data, peer), daemon=True).start()
