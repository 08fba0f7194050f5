// SPDX-License-Identifier: GPL-3.0-or-later
// The reply decoder on arbitrary bytes under every RecvMode, with an
// arbitrary txtStartID text.
//
// Input: byte 0 is RecvMode (as a signed byte, so 0, 1, 5, 6 and strays are
// all near); byte 1 holds the txtStartID text's length (low 6 bits) and
// encoding (high 2 bits); then the text's bytes; the rest is the reply.

#include "FuzzInput.h"

#include "modbus/Crc16.h"
#include "reply/ReplyDecoder.h"

#include <algorithm>
#include <span>

using namespace kt5830;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const int mode = static_cast<std::int8_t>(in.byte());
    const std::uint8_t shape = in.byte();
    const QString startId = FuzzInput::text(in.bytes(shape & 0x3F), shape >> 6);
    const QByteArrayView reply = in.rest();

    const ReplyEffects e = DecodeReply(reply, static_cast<ReplyMode>(mode), startId);

    // The received text is every byte, and only those.
    FUZZ_CHECK(e.stateText.size() == 3 * reply.size());
    FUZZ_CHECK(QByteArray::fromHex(e.stateText.toLatin1()) == reply);

    // Only boxes that exist get text; colours follow positions 0, 1, 2, ...
    for (const BoxText& v : e.values) {
        FUZZ_CHECK(v.box >= 0 && v.box <= 4);
        FUZZ_CHECK(!v.text.isEmpty());
    }
    FUZZ_CHECK(e.values.size() <= 127);
    FUZZ_CHECK(e.blackened.size() <= 8);
    for (std::size_t j = 0; j < e.blackened.size(); ++j)
        FUZZ_CHECK(e.blackened[j] == static_cast<int>(j));

    if (mode != 1)
        FUZZ_CHECK(e.values.empty() && e.blackened.empty());
    // Only a whole answer decodes: no exception bit, its byte count's bytes
    // and their CRC, low byte first.
    if (!e.values.empty() || !e.blackened.empty()) {
        const auto* b = reinterpret_cast<const std::uint8_t*>(reply.data());
        FUZZ_CHECK(reply.size() >= 5 && !(b[1] & 0x80));
        const std::size_t framed = std::size_t(b[2]) + 3;
        FUZZ_CHECK(std::size_t(reply.size()) >= framed + 2);
        const std::uint16_t crc = Crc16Modbus(std::span(b, framed));
        FUZZ_CHECK(b[framed] == (crc & 0xFF) && b[framed + 1] == (crc >> 8));
        FUZZ_CHECK(e.blackened.size() == std::min<std::size_t>(b[2] / 2, 8));
    }
    if (e.address) {
        FUZZ_CHECK(mode == 5 || mode == 6);
        bool ok = false;
        const uint address = e.address->toUInt(&ok);
        FUZZ_CHECK(ok && address <= 255 && QString::number(address) == *e.address);
    }
    return 0;
}
