#!/usr/bin/env python3
"""Answers ICMP echo requests after a delay, in place of the kernel (run it in
a namespace with net.ipv4.icmp_echo_ignore_all=1): a host behind a slow link.
Writes READY_FILE once it listens.

usage: slow_echo.py DELAY_MS READY_FILE
"""
import socket
import sys
import threading
import time

delay = int(sys.argv[1]) / 1000.0
s = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP)
open(sys.argv[2], "w").close()


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(data[i] << 8 | data[i + 1] for i in range(0, len(data), 2))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def answer(request, sender):
    time.sleep(delay)
    reply = bytearray(request)
    reply[0] = 0  # echo reply, same identifier, sequence number and data
    reply[2:4] = b"\0\0"
    reply[2:4] = checksum(bytes(reply)).to_bytes(2, "big")
    s.sendto(bytes(reply), (sender, 0))


while True:
    packet, (sender, _) = s.recvfrom(65535)
    icmp = packet[(packet[0] & 0x0F) * 4:]
    if len(icmp) >= 8 and icmp[0] == 8:
        threading.Thread(target=answer, args=(icmp, sender), daemon=True).start()
