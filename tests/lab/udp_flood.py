#!/usr/bin/env python3
"""Sends the datagram in FILE to ADDR:PORT as fast as it can for SECONDS
(or COUNT datagrams, whichever ends first); prints how many went out. With
READY, creates that file once the first datagram went out, so that a test can
start listening when the flood is really under way (a slow start of the
interpreter would otherwise leave the test's window empty).

usage: udp_flood.py ADDR PORT FILE SECONDS [COUNT [READY]]
"""
import socket
import sys
import time

addr, port, path, seconds = sys.argv[1], int(sys.argv[2]), sys.argv[3], float(sys.argv[4])
count = int(sys.argv[5]) if len(sys.argv) > 5 else 1 << 62
ready = sys.argv[6] if len(sys.argv) > 6 else None
data = open(path, "rb").read()
sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
end = time.monotonic() + seconds
sent = 0
while sent < count and time.monotonic() < end:
    try:
        sock.sendto(data, (addr, port))
        sent += 1
        if ready and sent == 1:
            open(ready, "w").close()
    except OSError:
        time.sleep(0.0005)
print(sent, flush=True)
