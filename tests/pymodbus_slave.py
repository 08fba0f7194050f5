#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# pymodbus_slave.py DEVICE STATION [--answer-from N] [--delay MS]: Debian's
# pymodbus as a MODBUS RTU slave on DEVICE (one end of a socat pseudo-terminal
# pair), holding registers 0..0x0B0F at STATION and, as the controller does,
# at station 250; register i holds 1000 + i, except the ones below. Input
# register i holds 2000 + i; coil and discrete input i are on when i % 3 == 0
# or i % 4 == 1.
# --answer-from N: every reply carries address N (a device that answers in
# another's name). --delay MS: each request is answered MS later (a slow
# device; it hears nothing meanwhile).
import argparse
import time

from pymodbus.datastore import ModbusServerContext, ModbusSlaveContext
from pymodbus.datastore import ModbusSequentialDataBlock
from pymodbus.server import StartSerialServer
from pymodbus.transaction import ModbusRtuFramer

parser = argparse.ArgumentParser()
parser.add_argument("device")
parser.add_argument("station", type=int)
parser.add_argument("--answer-from", type=int)
parser.add_argument("--delay", type=float, default=0)
args = parser.parse_args()

values = [1000 + i for i in range(0x0B10)]
values[0] = 2345  # 温度值 23.45
values[4] = 9600
bits = [i % 3 == 0 or i % 4 == 1 for i in range(0x0B10)]


class SlowContext(ModbusSlaveContext):
    def getValues(self, fc_as_hex, address, count=1):
        if args.delay:
            time.sleep(args.delay / 1000)
        return super().getValues(fc_as_hex, address, count)

    def setValues(self, fc_as_hex, address, values):
        if args.delay:
            time.sleep(args.delay / 1000)
        return super().setValues(fc_as_hex, address, values)


class OtherNameFramer(ModbusRtuFramer):
    def buildPacket(self, message):
        if args.answer_from is not None:
            message.unit_id = args.answer_from
        return super().buildPacket(message)


# pymodbus numbers a block from 1 by default: address 0 lives at index 1.
slave = SlowContext(hr=ModbusSequentialDataBlock(0, [0] + values),
                    ir=ModbusSequentialDataBlock(0, [0] + [2000 + i for i in range(0x0B10)]),
                    co=ModbusSequentialDataBlock(0, [False] + bits),
                    di=ModbusSequentialDataBlock(0, [False] + bits),
                    zero_mode=False)
context = ModbusServerContext(slaves={args.station: slave, 250: slave}, single=False)
print("ready", flush=True)
StartSerialServer(context=context, framer=OtherNameFramer, port=args.device, baudrate=9600,
                  timeout=0.005)
