// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Counts the boxes the window shows instead of showing them, and keeps the
// first one's text: nobody is there to press OK (fuzzers, the bench, the
// soak). Tests that look at the boxes record them (RecordingMessenger.h).

#include "app/Messenger.h"

#include <QString>

using namespace kt5830;

class CountingMessenger : public Messenger {
public:
    int shown = 0;
    QString first;

protected:
    void present(const Message& message) override {
        if (shown++ == 0)
            first = message.text;
    }
};
