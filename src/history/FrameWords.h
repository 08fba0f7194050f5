// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace kt5830 {

// The name of a MODBUS exception code: "非法功能" (01), "非法数据地址" (02),
// "非法数据值" (03), "从站设备故障" (04), "其他异常" for the rest.
QString ExceptionName(int code);

// A request frame in words: "读保持寄存器 站1 起始0 数量5",
// "写单个寄存器 站250 0A00 = 100"; other frames say what they are.
QString RequestWords(QByteArrayView frame);

// What the bytes received since request are, read as its answer.
struct AnswerVerdict {
    enum class State { Incomplete, Answer, Exception, BadCrc, Unknown };
    State state = State::Incomplete;
    int expected = 0; // bytes of the frame (0: not known yet)
    int noise = 0;    // bytes before the frame that belong to no frame
    int extra = 0;    // bytes after the frame
    QString words;    // the frame in words
};

// request: the eight bytes the answer is for (other requests still get a
// verdict from the answer's own function byte).
AnswerVerdict JudgeAnswer(QByteArrayView received, QByteArrayView request);

} // namespace kt5830
