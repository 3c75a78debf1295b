#!/usr/bin/env python3
"""Answers ICMP echo requests in place of the kernel (run it in a namespace
with net.ipv4.icmp_echo_ignore_all=1), except the first one from each sender,
which it ignores: a device that sleeps through the first request. Appends one
line per request to LOG_FILE ("ignored" or "answered") and writes READY_FILE
once it listens.

usage: sleepy_echo.py READY_FILE LOG_FILE
"""
import socket
import sys

s = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP)
log = open(sys.argv[2], "a", buffering=1)
open(sys.argv[1], "w").close()
heard = set()


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(data[i] << 8 | data[i + 1] for i in range(0, len(data), 2))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


while True:
    packet, (sender, _) = s.recvfrom(65535)
    icmp = packet[(packet[0] & 0x0F) * 4:]
    if len(icmp) < 8 or icmp[0] != 8:
        continue
    if sender not in heard:
        heard.add(sender)
        log.write("ignored\n")
        continue
    reply = bytearray(icmp)
    reply[0] = 0  # echo reply, same identifier, sequence number and data
    reply[2:4] = b"\0\0"
    reply[2:4] = checksum(bytes(reply)).to_bytes(2, "big")
    s.sendto(bytes(reply), (sender, 0))
    log.write("answered\n")
