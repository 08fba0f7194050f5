// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up probe, loaded into a program by LD_PRELOAD: when the program's
// first top-level window has painted and flushed its first frame, it prints
// "first-frame NS RSS_KB" to standard error and ends the process. The driver
// starts kt5830-tool and the Qt floor window with it alike, so both are timed
// the same way from exec to the first frame, and neither is changed for it.

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace {

long residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

class FirstFrame : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (seen_ || event->type() != QEvent::Paint)
            return false;
        const auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !widget->isWindow())
            return false;
        seen_ = true;
        // Queued: runs once the frame being painted has been flushed.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [] {
                const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count();
                std::fprintf(stderr, "first-frame %lld %ld\n", static_cast<long long>(ns),
                             residentKiB());
                std::fflush(stderr);
                _exit(0);
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    bool seen_ = false;
};

void install() {
    QCoreApplication::instance()->installEventFilter(new FirstFrame);
}

// Runs when the program constructs its application object.
__attribute__((constructor)) void atLoad() {
    qAddPreRoutine(install);
}

} // namespace
