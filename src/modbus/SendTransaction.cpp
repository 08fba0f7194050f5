/*
 * Sends one request: clears old input, seals the frame, records its hex text, arms the threshold
 * and writes.
 */
#include "modbus/SendTransaction.h"

#include "modbus/Crc16.h"
#include "modbus/HexText.h"

void PrepareForReply(CommControl& comm) {
    comm.setInBufferCount(0);
    comm.setInputLen(0);
    comm.setInputMode(1);
    comm.setRThreshold(0);
}

QByteArray FrameBytes(const RequestFrame& frame) {
    return QByteArray(reinterpret_cast<const char*>(frame.data()), frame.size());
}

bool SendRequest(CommControl& comm, WindowState& state, RequestFrame& frame, int threshold) {
    PrepareForReply(comm);
    SealFrame(frame, state);
    state.SendHex = SentText(frame);
    // Armed before the write, so the threshold is in place when the reply arrives.
    comm.setRThreshold(threshold);
    if (!comm.portOpen())
        return false;
    comm.output(FrameBytes(frame));
    return true;
}
