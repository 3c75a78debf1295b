#!/usr/bin/env python3
"""Small servers for what real ones will not do on demand.

usage: probe_fixture.py CONFIG.json

CONFIG: {"log": PATH,
         "tcp": [{"ip": IP, "port": N, "mode": MODE, ...}],
         "snmp": {"ip": IP, "mode": MODE, "descr": HEX, "alt": IP}}

TCP modes (the request is read until a blank line, the peer closes, or 1 s):
  reply   send "answer" (hex), then close
  hold    send "answer" (hex), then keep the connection open until the peer closes
  silent  never answer; keep the connection open
  route   "routes": {path: hex answer}; other paths get a 404; then close
  listen  close at once without reading
  trickle send "answer" (hex) at once, then "rest" (hex) one byte every "interval"
          seconds (default 1), logging {"port": N, "trickling": true} after the
          answer; then keep the connection open until the peer closes
"tls": {"cert": PATH, "key": PATH} wraps the connection in TLS first.

SNMP modes (UDP 161): "answer" (the OCTET STRING "descr"), "nosuch" (noSuchObject),
"other" (first an answer "impostor" from the address "alt", then the real answer).

Every accepted connection and datagram is logged as one JSON line:
  {"port": N, "event": "accept"} at once, then {"port": N, "request": HEX}.
"""
import json
import socket
import ssl
import sys
import threading
import time

cfg = json.load(open(sys.argv[1]))
log_lock = threading.Lock()
log_file = open(cfg["log"], "a", buffering=1)


def log(entry):
    with log_lock:
        log_file.write(json.dumps(entry) + "\n")
        log_file.flush()


def read_request(conn):
    conn.settimeout(1.0)
    data = b""
    try:
        while b"\r\n\r\n" not in data:
            chunk = conn.recv(4096)
            if not chunk:
                break
            data += chunk
    except (OSError, socket.timeout):
        pass
    return data


def hold(conn):
    conn.settimeout(None)
    try:
        while conn.recv(4096):
            pass
    except OSError:
        pass


def serve(conn, conf):
    port = conf["port"]
    try:
        if "tls" in conf:
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            ctx.load_cert_chain(conf["tls"]["cert"], conf["tls"]["key"])
            conn.settimeout(2.0)
            conn = ctx.wrap_socket(conn, server_side=True)
        mode = conf["mode"]
        if mode == "listen":
            return
        req = read_request(conn)
        log({"port": port, "request": req.hex()})
        if mode == "reply":
            conn.sendall(bytes.fromhex(conf["answer"]))
        elif mode == "hold":
            conn.sendall(bytes.fromhex(conf["answer"]))
            hold(conn)
        elif mode == "silent":
            hold(conn)
        elif mode == "trickle":
            conn.sendall(bytes.fromhex(conf.get("answer", "")))
            log({"port": port, "trickling": True})
            for b in bytes.fromhex(conf["rest"]):
                time.sleep(conf.get("interval", 1.0))
                conn.sendall(bytes([b]))
            hold(conn)
        elif mode == "route":
            line = req.split(b"\r\n", 1)[0].decode("latin-1").split(" ")
            path = line[1] if len(line) > 1 else ""
            answer = conf["routes"].get(path)
            conn.sendall(bytes.fromhex(answer) if answer is not None
                         else b"HTTP/1.0 404 Not Found\r\n\r\nnot here")
    except OSError:
        pass
    finally:
        try:
            conn.close()
        except OSError:
            pass


def tcp_socket(conf):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((conf["ip"], conf["port"]))
    s.listen(64)
    return s


def tcp_listener(s, conf):
    while True:
        conn, _ = s.accept()
        log({"port": conf["port"], "event": "accept"})
        threading.Thread(target=serve, args=(conn, conf), daemon=True).start()


def ber_len(n):
    if n < 128:
        return bytes([n])
    b = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(b)]) + b


def tlv(tag, value):
    return bytes([tag]) + ber_len(len(value)) + value


SYSDESCR = bytes.fromhex("06082b06010201010100")


def snmp_answer(value):
    varbind = tlv(0x30, SYSDESCR + value)
    pdu = tlv(0xA2, tlv(2, b"\x27\x0f\x00\x01") + tlv(2, b"\0") + tlv(2, b"\0") + tlv(0x30, varbind))
    return tlv(0x30, tlv(2, b"\x01") + tlv(4, b"public") + pdu)


def snmp_sockets(conf):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((conf["ip"], 161))
    other = None
    if conf.get("alt"):
        other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        other.bind((conf["alt"], 0))
    return s, other


def snmp_agent(s, other, conf):
    while True:
        req, peer = s.recvfrom(4096)
        log({"port": 161, "request": req.hex()})
        mode = conf["mode"]
        if mode == "nosuch":
            s.sendto(snmp_answer(b"\x80\x00"), peer)
            continue
        if mode == "other":
            other.sendto(snmp_answer(tlv(4, b"impostor")), peer)
            time.sleep(0.1)
        s.sendto(snmp_answer(tlv(4, bytes.fromhex(conf["descr"]))), peer)


# Every socket is bound before the ready mark appears.
threads = [threading.Thread(target=tcp_listener, args=(tcp_socket(t), t), daemon=True) for t in cfg.get("tcp", [])]
if cfg.get("snmp"):
    threads.append(threading.Thread(target=snmp_agent, args=(*snmp_sockets(cfg["snmp"]), cfg["snmp"]), daemon=True))
for t in threads:
    t.start()
open(cfg["log"] + ".ready", "w").close()
while True:
    time.sleep(3600)
