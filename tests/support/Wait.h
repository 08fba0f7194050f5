// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Waiting on conditions, never on a clock: a limit only ends a wait for
// something that must happen and did not.

#include <QDeadlineTimer>
#include <QObject>
#include <QTest>
#include <QTimer>

// Runs the event loop until `done` holds or `ms` have passed; returns `done()`.
template <typename Pred> bool waitFor(Pred done, int ms = 10000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QTest::qWait(2);
    return done();
}

// Runs the event loop until everything queued to it so far has run: a call
// queued now runs after them. What those calls queue in turn may still wait.
inline bool drainQueued(int ms = 10000) {
    QObject marker;
    bool ran = false;
    QMetaObject::invokeMethod(
        &marker, [&ran] { ran = true; }, Qt::QueuedConnection);
    return waitFor([&ran] { return ran; }, ms);
}

// Runs the event loop until a timer of `intervalMs`, started now, has fired
// `times` times. Timers fire in the order they fall due, so by then every
// timer of that interval or a shorter one that was running already has had
// its turns: a tick that must not come would have come.
inline bool timerTurns(int intervalMs, int times = 3, int ms = 30000) {
    QTimer reference;
    reference.setTimerType(Qt::PreciseTimer);
    int fired = 0;
    QObject::connect(&reference, &QTimer::timeout, [&fired] { ++fired; });
    reference.start(intervalMs);
    return waitFor([&] { return fired >= times; }, ms);
}
