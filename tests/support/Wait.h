#pragma once

#include <QDeadlineTimer>
#include <QTest>

// Runs the event loop until `done` holds or `ms` have passed; returns `done()`.
template <typename Pred> bool waitFor(Pred done, int ms = 5000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QTest::qWait(2);
    return done();
}
