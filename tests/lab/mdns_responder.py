#!/usr/bin/python3
"""An mDNS/DNS-SD responder (python3-zeroconf) that announces services of one
host and answers queries for them until it is killed.

usage: mdns_responder.py READY_FILE ADDR HOST TYPE:INSTANCE:PORT[:KEY=VALUE,...] ...
e.g.   mdns_responder.py /tmp/r 10.77.0.20 Living-Room _googlecast._tcp:TV:8009:md=Chromecast,fn=TV
READY_FILE is created once every service is registered (probed and announced).
"""
import socket
import sys
import time

from zeroconf import IPVersion, ServiceInfo, Zeroconf

ready, addr, host = sys.argv[1], sys.argv[2], sys.argv[3]
zc = Zeroconf(interfaces=[addr], ip_version=IPVersion.V4Only)
for plan in sys.argv[4:]:
    parts = plan.split(":")
    stype, instance, port = parts[0] + ".local.", parts[1], int(parts[2])
    props = dict(kv.split("=", 1) for kv in parts[3].split(",")) if len(parts) > 3 and parts[3] else {}
    zc.register_service(ServiceInfo(stype, f"{instance}.{stype}", addresses=[socket.inet_aton(addr)], port=port,
                                    properties=props, server=f"{host}.local."))
open(ready, "w").close()
while True:
    time.sleep(3600)
