#!/usr/bin/env python3
"""Accepts TCP connections on the given ports and closes each at once; with
--hold first, keeps each open and silent instead (a peer that never answers).

usage: tcp_listen.py [--hold] PORT...
"""
import selectors
import socket
import sys

ports = sys.argv[1:]
hold = bool(ports) and ports[0] == "--hold"
if hold:
    ports = ports[1:]
held = []
sel = selectors.DefaultSelector()
for port in ports:
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("0.0.0.0", int(port)))
    s.listen(128)
    sel.register(s, selectors.EVENT_READ)
while True:
    for key, _ in sel.select():
        try:
            conn, _ = key.fileobj.accept()
            if hold:
                held.append(conn)
            else:
                conn.close()
        except OSError:
            pass
