// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Slicing a fuzzer's bytes into the pieces a target needs: small numbers
// taken from the front, texts in the encodings a text box can end up holding.

#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size)
        : data_(data), size_(static_cast<qsizetype>(size)) {}

    qsizetype left() const { return size_ - pos_; }

    // The next byte, 0 once the input is used up.
    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

    // The next `count` bytes (fewer at the end of the input).
    QByteArrayView bytes(qsizetype count) {
        if (count > left())
            count = left();
        const QByteArrayView view(reinterpret_cast<const char*>(data_ + pos_), count);
        pos_ += count;
        return view;
    }
    QByteArrayView rest() { return bytes(left()); }

    // `raw` as text: 0 UTF-8 (invalid sequences become U+FFFD), 1 UTF-16 in
    // machine order straight from the bytes (unpaired surrogates kept), 2
    // Latin-1. Other values wrap around.
    static QString text(QByteArrayView raw, std::uint8_t encoding) {
        switch (encoding % 3) {
        case 0:
            return QString::fromUtf8(raw);
        case 1: {
            QString text(raw.size() / 2, Qt::Uninitialized);
            std::memcpy(text.data(), raw.data(), static_cast<std::size_t>(text.size()) * 2);
            return text;
        }
        default:
            return QString::fromLatin1(raw);
        }
    }

private:
    const std::uint8_t* data_;
    qsizetype size_;
    qsizetype pos_ = 0;
};

// A failed property: abort, so libFuzzer keeps the input that broke it.
#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "property failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);      \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)
