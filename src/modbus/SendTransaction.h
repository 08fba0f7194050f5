#pragma once

#include "app/WindowState.h"
#include "modbus/RequestFrame.h"
#include "serial/CommControl.h"

// Readies the comm control for the reply to the request about to go out:
// drops every byte already received, reads everything as bytes, and raises
// no receive event until the threshold is armed again.
void PrepareForReply(CommControl& comm);

// The send transaction of the address read, the address change and the
// parameter write, once the command has set RecvMode and emptied txtState and
// SendHex: prepare the port, seal the frame with its CRC, build SendHex, arm
// the receive threshold, and write the frame if the port is open. Returns
// whether it was written; the caller shows SendHex and the lamp.
bool SendRequest(CommControl& comm, WindowState& state, RequestFrame& frame, int threshold);

// The frame as the comm control takes it.
QByteArray FrameBytes(const RequestFrame& frame);
