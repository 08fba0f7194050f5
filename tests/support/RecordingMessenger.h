// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/Messenger.h"

#include <QList>
#include <functional>

using namespace kt5830;

// Records the boxes the window shows instead of showing them. `whileOpen`,
// when set, runs while a box counts as open, standing in for the user who
// takes a while to press OK (the real box runs the event loop meanwhile).
class RecordingMessenger : public Messenger {
public:
    QList<Message> shown;
    std::function<void()> whileOpen;
    int mostOpenAtOnce = 0;

    QStringList texts() const {
        QStringList all;
        for (const Message& m : shown)
            all << m.text;
        return all;
    }
    void clear() { shown.clear(); }

protected:
    void present(const Message& message) override {
        shown.append(message);
        ++depth_;
        mostOpenAtOnce = std::max(mostOpenAtOnce, depth_);
        if (whileOpen)
            whileOpen();
        --depth_;
    }

private:
    int depth_ = 0;
};
