// SPDX-License-Identifier: GPL-3.0-or-later
// Frames of any bytes: the frame model's lengths, the words of requests and
// answers, and a listener's cut of reads at any times, which hands back every
// byte it heard, in order, as frames or noise.

#include "FuzzInput.h"

#include "cli/ListenCutter.h"
#include "history/FrameWords.h"
#include "modbus/RtuFrame.h"

using namespace kt5830;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const std::uint8_t split = in.byte();
    const QByteArray bytes = in.rest().toByteArray();

    for (FrameSide side : {FrameSide::Request, FrameSide::Response}) {
        const FrameLength f = RtuFrameLength(bytes, side);
        FUZZ_CHECK(f.state != FrameLength::State::Known || f.length >= 4);
        if (f.state == FrameLength::State::Known)
            RtuCrcHolds(bytes, f.length);
    }
    FUZZ_CHECK(!RequestWords(bytes).isEmpty());
    const qsizetype cut = bytes.isEmpty() ? 0 : split % (bytes.size() + 1);
    JudgeAnswer(bytes.sliced(cut), bytes.first(cut));

    // Reads of 1..16 bytes, each 0..15 characters of silence after the last.
    ListenCutter cutter(9600);
    QByteArray heard;
    qint64 us = 0;
    qsizetype at = 0;
    for (int k = 0; at < bytes.size(); ++k) {
        const qsizetype count = std::min<qsizetype>(bytes.size() - at, 1 + (split + k) % 16);
        us += 1042 * (count + static_cast<std::uint8_t>(bytes[at]) % 16);
        cutter.add(bytes.sliced(at, count), {}, us);
        at += count;
        for (const HeardFrame& f : cutter.take(us))
            heard += f.bytes;
    }
    for (const HeardFrame& f : cutter.giveUp())
        heard += f.bytes;
    FUZZ_CHECK(heard == bytes);
    FUZZ_CHECK(cutter.silenceEndsUs() == -1 && !cutter.awaitingAnswer());
    return 0;
}
