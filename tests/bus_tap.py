#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# bus_tap.py DEVICE [TIMES]: stands in for an RS-485 bus between a master and
# DEVICE. Prints two pseudo-terminal paths: the master's end, then the
# listener's. Bytes from the master go to DEVICE, DEVICE's go back to the
# master, and both directions are copied onto the listener's end as they
# pass. With TIMES, each passage is also written there as it is read, one
# line each: microseconds on the monotonic clock, M (from the master) or D
# (from the device), and the bytes in hex.
import os
import select
import sys
import time
import tty

device = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
times = open(sys.argv[2], "w", buffering=1) if len(sys.argv) > 2 else None
tty.setraw(device)
ends = []
for _ in range(2):
    master, slave = os.openpty()
    tty.setraw(slave)
    ends.append((master, slave, os.ttyname(slave)))
print(ends[0][2], flush=True)
print(ends[1][2], flush=True)
bus, listener = ends[0][0], ends[1][0]
while True:
    ready, _, _ = select.select([bus, device, listener], [], [])
    for fd in ready:
        try:
            data = os.read(fd, 4096)
        except OSError:
            continue  # the other side has not opened its end yet, or closed it
        now = time.monotonic_ns() // 1000
        if fd == bus:
            os.write(device, data)
        elif fd == device:
            os.write(bus, data)
        else:
            continue  # the listener sends nothing; drop it if it does
        if times:
            times.write(f"{now} {'M' if fd == bus else 'D'} {data.hex()}\n")
        os.write(listener, data)
