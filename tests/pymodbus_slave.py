#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# pymodbus_slave.py DEVICE STATION: Debian's pymodbus as a MODBUS RTU slave on
# DEVICE (one end of a socat pseudo-terminal pair), holding registers
# 0..0x0B0F at STATION and, as the controller does, at station 250; register
# i holds 1000 + i, except the ones below. Input register i holds 2000 + i;
# coil and discrete input i are on when i % 3 == 0 or i % 4 == 1.
import sys

from pymodbus.datastore import ModbusServerContext, ModbusSlaveContext
from pymodbus.datastore import ModbusSequentialDataBlock
from pymodbus.server import StartSerialServer
from pymodbus.transaction import ModbusRtuFramer

device, station = sys.argv[1], int(sys.argv[2])
values = [1000 + i for i in range(0x0B10)]
values[0] = 2345  # 温度值 23.45
values[4] = 9600
bits = [i % 3 == 0 or i % 4 == 1 for i in range(0x0B10)]
# pymodbus numbers a block from 1 by default: address 0 lives at index 1.
slave = ModbusSlaveContext(hr=ModbusSequentialDataBlock(0, [0] + values),
                           ir=ModbusSequentialDataBlock(0, [0] + [2000 + i for i in range(0x0B10)]),
                           co=ModbusSequentialDataBlock(0, [False] + bits),
                           di=ModbusSequentialDataBlock(0, [False] + bits),
                           zero_mode=False)
context = ModbusServerContext(slaves={station: slave, 250: slave}, single=False)
print("ready", flush=True)
StartSerialServer(context=context, framer=ModbusRtuFramer, port=device, baudrate=9600,
                  timeout=0.005)
