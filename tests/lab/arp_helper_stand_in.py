#!/usr/bin/env python3
"""A stand-in for the raw ARP helper that fails in the middle of its sweep.

    arp_helper_stand_in.py MODE REPLIES REAL_HELPER ARGS...

Runs the real helper with ARGS and passes its lines on as they come. After
REPLIES reply lines it kills the real helper; then, with MODE "dies", it ends
at once (its output closes without "done"), with MODE "hangs" it keeps its
output open and writes nothing more. With MODE "whole" it passes everything
on and kills nothing.
"""
import subprocess
import sys
import time

mode, replies, real = sys.argv[1], int(sys.argv[2]), sys.argv[3]
helper = subprocess.Popen([real] + sys.argv[4:], stdout=subprocess.PIPE)
heard = 0
for line in helper.stdout:
    sys.stdout.buffer.write(line)
    sys.stdout.buffer.flush()
    if line.startswith(b"sent ") or line == b"done\n":
        continue
    heard += 1
    if mode != "whole" and heard >= replies:
        break
if mode != "whole":
    helper.kill()
helper.wait()
if mode == "hangs":
    time.sleep(60)
