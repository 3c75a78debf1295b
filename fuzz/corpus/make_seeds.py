#!/usr/bin/env python3
"""Writes the seed corpora of the discovery parsers (the crafted datagrams of
the parser tests, and captures of real peers) into fuzz/corpus/NAME/."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def put(name, seeds):
    os.makedirs(os.path.join(here, name), exist_ok=True)
    for i, data in enumerate(seeds):
        with open(os.path.join(here, name, f"seed{i:02d}"), "wb") as f:
            f.write(data)


def dns_name(dotted):
    out = b""
    for label in dotted.split("."):
        out += bytes([len(label)]) + label.encode()
    return out + b"\0"


def header(qd, an=0, ns=0, ar=0):
    return struct.pack(">6H", 0, 0x8400, qd, an, ns, ar)


def rr(owner, rtype, rdata):
    return owner + struct.pack(">HHIH", rtype, 1, 120, len(rdata)) + rdata


services = ["_services._dns-sd._udp", "_apple-mobdev2._tcp", "_googlecast._tcp", "_airplay._tcp", "_ipp._tcp"]
query = header(len(services)) + b"".join(dns_name(s + ".local") + b"\x00\x0c\x80\x01" for s in services)
chain = lambda n: b"".join(struct.pack(">H", 0xC000 | (2 * i)) for i in range(1, n + 1)) + dns_name("end.local")
ptr = lambda t: struct.pack(">H", 0xC000 | t)
answer = header(1, 3) + dns_name("_googlecast._tcp.local") + b"\x00\x0c\x00\x01"
answer += rr(ptr(12), 12, b"\x07Kitchen" + ptr(12))
answer += rr(b"\x07Kitchen" + ptr(12), 33, struct.pack(">HHH", 0, 0, 8009) + dns_name("Living-Room.local"))
answer += rr(ptr(12), 16, b"\x0dmd=Chromecast\x00\x07MODEL=X")
put("mdns", [query, header(0, 0xFFFF), header(1) + ptr(12), header(1) + chain(60), header(1) + chain(61),
             answer, answer[:60], header(0, 2) + dns_name("a.local") + b"\0\x0c\0\1\0\0\0\0"])

put("dahua", [
    b"\x20\0\0\0\0\0" + b'{"params":{"deviceInfo":{"deviceType":"IPC-HFW","serialNo":"","SerialNo":"S2",'
    b'"mac":"3c-ef-8c-aa-bb-cc","Init":true}}}\x01',
    b'{"init":false,"DeviceType":42,"mac":["a"]}', b'{"Init":null,"init":true}', b"\xb3{not json}",
    b"\xa3{\"params\":[1]}", b"Z{}{}", b"\xa3\x01" + b"\0" * 18, b"{[[[[{}]]]]}"])

u = lambda t, v: bytes([t]) + struct.pack(">H", len(v)) + v
mac = b"\x24\x5a\x4c\x01\x02\x03"
put("ubnt", [b"\x01\0\0\0" + u(2, mac + b"\x0a\0\0\x02") + u(3, b"6.5.54") + u(11, b"UAP-LR") + u(12, b"U6-LR"),
             b"\x01\0\0\0" + u(1, mac)[:6], b"\x01\0\0\0" + u(12, b"") + u(20, b"U6LR") + b"\x0b\x00",
             b"\x01\0\0", b"\x02\x08\0\0"])

m = lambda t, v: struct.pack(">HH", t, len(v)) + v
real = (b"\x00\x01.\x1b" + m(1, b"\x82\x99\xeb\xaa\x1a\xeb") + m(5, b"lab-router") + m(7, b"6.1.0-18-amd64")
        + m(8, b"Linux") + m(12, b"x86_64") + m(10, b"\x99\n\0\0") + m(11, b"MAC-Telnet") + m(16, b"vb"))
put("mndp", [real, b"\0" * 4 + m(5, b""), b"\0" * 4 + m(1, b"\0" * 8) + m(5, b"r1"),
             b"\0" * 4 + m(5, b"r1") + struct.pack(">HH", 5, 9) + b"abc", b"\0" * 7])

sadp = (b'<?xml version="1.0" encoding="UTF-8"?><ProbeMatch><Uuid>x</Uuid><DeviceType>139</DeviceType>'
        b"<DeviceDescription>DS-2CD2143G0-I</DeviceDescription><DeviceSN>SN1</DeviceSN><MAC>44-19-b6-00-00-11</MAC>"
        b"<IPv4Address>10.77.0.11</IPv4Address><IPv4SubnetMask>255.255.255.0</IPv4SubnetMask>"
        b"<IPv4Gateway>10.77.0.254</IPv4Gateway><SoftwareVersion>V5.5.0</SoftwareVersion>"
        b"<Activated> TRUE </Activated></ProbeMatch>")
put("sadp", [sadp, b"<IPv4Address>camera-1</IPv4Address>", b"<ProbeMatch><DeviceType>X", b"<ProbeMatch>\xff\xfe</"])

onvif = (b'<?xml version="1.0"?><s:Envelope><s:Body><d:ProbeMatches><d:ProbeMatch>'
         b"<d:Scopes>onvif://www.onvif.org/name/Front%20Door onvif://www.onvif.org/hardware/DS%2D2CD</d:Scopes>"
         b"<d:XAddrs> http://192.168.1.10/onvif/device_service http://[fe80::1]/x </d:XAddrs>"
         b"</d:ProbeMatch></d:ProbeMatches></s:Body></s:Envelope>")
put("onvif", [onvif, b"<ProbeMatch><XAddrs>https://10.0.0.5:8080/</XAddrs>", b"ProbeMatch<a:XAddrs></b:XAddrs>"])

put("ssrp", [b"\x05\x40\x00ServerName;H1;InstanceName;SQLEXPRESS;IsClustered;No;Version;15.0.2000.5;tcp;1433;;",
             b"\x05\0\0InstanceName;;X;InstanceName;LATER;MyVersion;9", b"\x05\0\0x", b"\x04\0\0InstanceName;A;"])
