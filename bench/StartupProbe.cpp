// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up probe, loaded into a program by LD_PRELOAD: when the program's
// first top-level window has painted and flushed its first frame, it prints
// "first-frame NS RSS_KB" to standard error and ends the process. The driver
// starts kt5830-tool and the Qt floor window with it alike, so both are timed
// the same way from exec to the first frame, and neither is changed for it.
// On X the time is taken once the X server has answered a request sent after
// the frame: the frame's pixels are then in the window, as another client
// sees them.

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QWidget>

#ifdef KT5830_PROBE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

// Waits for the X server to have handled everything this process sent.
void syncWithDisplay() {
#ifdef KT5830_PROBE_XCB
    // The offscreen platform answers for X11 too, without a connection.
    if (QGuiApplication::platformName() != u"xcb")
        return;
    if (const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        if (xcb_connection_t* c = x11->connection())
            std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
#endif
}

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
                syncWithDisplay();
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
