// SPDX-License-Identifier: GPL-3.0-or-later
// The hex texts on arbitrary bytes: every byte's two digits, and the sent
// and the received text, each laid out byte by byte and read back to the bytes.

#include "FuzzInput.h"

#include "modbus/HexText.h"

#include <span>

using namespace kt5830;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const QByteArrayView view(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const QString sent = SentText(bytes);
    const QString received = ReceivedText(view);
    FUZZ_CHECK(sent.size() == 3 * view.size() && received.size() == 3 * view.size());
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    for (std::size_t i = 0; i < size; ++i) {
        const char16_t high = digits[data[i] >> 4], low = digits[data[i] & 15];
        if (i < 16) {
            const QString hex = FormatHex(data[i]);
            FUZZ_CHECK(hex.size() == 2 && hex[0] == high && hex[1] == low);
        }
        const qsizetype at = static_cast<qsizetype>(3 * i);
        FUZZ_CHECK(sent[at] == high && sent[at + 1] == low && sent[at + 2] == u' ');
        FUZZ_CHECK(received[at] == u' ' && received[at + 1] == high && received[at + 2] == low);
    }
    FUZZ_CHECK(QByteArray::fromHex(sent.toLatin1()) == view);
    FUZZ_CHECK(QByteArray::fromHex(received.toLatin1()) == view);
    return 0;
}
