#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# two_device_bus.py [--delay MS] [--baud RATE] DEVICE1 DEVICE2: an RS-485 bus
# with two devices on it. Prints the path of a pseudo-terminal, the master's
# end. What the master sends goes to both devices; what either sends comes
# back to the master, merged as it comes. DEVICE2's bytes are held back by
# --delay milliseconds (default 0), so its reply follows DEVICE1's (a delay
# longer than a reply) or lands on top of it, as a collision does (0).
import argparse
import os
import select
import termios
import time
import tty

parser = argparse.ArgumentParser()
parser.add_argument("--delay", type=float, default=0)
parser.add_argument("--baud", type=int, default=9600)
parser.add_argument("devices", nargs=2)
args = parser.parse_args()
speed = getattr(termios, f"B{args.baud}")


def opened(path):
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    attrs = termios.tcgetattr(fd)
    attrs[4] = attrs[5] = speed
    termios.tcsetattr(fd, termios.TCSANOW, attrs)
    return fd


first, second = (opened(path) for path in args.devices)
bus, slave = os.openpty()
tty.setraw(slave)
print(os.ttyname(slave), flush=True)
held = []  # (when, bytes) from the second device, oldest first
while True:
    timeout = None
    if held:
        timeout = max(0.0, held[0][0] - time.monotonic())
    ready, _, _ = select.select([bus, first, second], [], [], timeout)
    for fd in ready:
        try:
            data = os.read(fd, 4096)
        except OSError:
            continue  # the master has not opened its end yet, or closed it
        if fd == bus:
            os.write(first, data)
            os.write(second, data)
        elif fd == first:
            os.write(bus, data)
        else:
            held.append((time.monotonic() + args.delay / 1000.0, data))
    while held and held[0][0] <= time.monotonic():
        os.write(bus, held.pop(0)[1])
