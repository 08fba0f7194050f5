// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Termination.h"

#include <QCoreApplication>
#include <QTimer>

#include <csignal>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#else
#include <atomic>
#include <windows.h>
#endif

namespace kt5830 {

namespace {

// Turns termination signals into calls of one callback made from the event loop. On Unix the
// signal handler writes the signal's number into a pipe, which a socket notifier or a direct wait
// reads; on Windows a console callback sets an atomic that a timer polls. The callback is stored
// before the handlers that lead to it are installed.
std::function<void(int)>& Handler() {
    static std::function<void(int)> handler;
    return handler;
}

#ifdef Q_OS_UNIX
// The handler only writes the signal's number here; the event loop reads it.
int signalPipe[2] = {-1, -1};

void OnSignal(int signal) {
    // write may change errno, which the interrupted code may be about to test.
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    (void)!::write(signalPipe[1], &byte, 1);
    errno = saved;
}

void EndNow(int signal) {
    ::_exit(128 + signal);
}
#else
std::atomic<int> pending{0};

// Windows calls this on a thread of its own, hence the atomic, which the timer in the event loop
// empties.
BOOL WINAPI OnConsoleEvent(DWORD) {
    pending = SIGINT;
    return TRUE;
}
#endif

} // namespace

void CatchTerminationSignals(std::function<void(int)> onSignal) {
    Handler() = std::move(onSignal);
#ifdef Q_OS_UNIX
    if (signalPipe[0] >= 0 || ::pipe(signalPipe) != 0)
        return;
    // Without O_NONBLOCK the drain loop below would hang on an empty pipe, and a full one would
    // stall the signal handler.
    for (const int fd : signalPipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char got[16];
        int last = 0;
        // Empties the pipe and keeps the newest number: SIGINT then SIGTERM read together give one
        // call with 15.
        for (ssize_t n; (n = ::read(signalPipe[0], got, sizeof got)) > 0;)
            last = got[n - 1];
        if (last && Handler())
            Handler()(last);
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction before {};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
    // Output into a pipe whose reader left fails its write instead of ending
    // the program with the port still held.
    ::signal(SIGPIPE, SIG_IGN);
#else
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, qApp, [] {
        if (const int signal = pending.exchange(0); signal && Handler())
            Handler()(signal);
    });
    timer->start(50);
#endif
}

void EndAtOnceOnSignal() {
#ifdef Q_OS_UNIX
    struct sigaction action {};
    action.sa_handler = EndNow;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction before {};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
#endif
}

int WaitForInputOrSignal(int fd) {
#ifdef Q_OS_UNIX
    for (;;) {
        pollfd wait[2] = {{fd, POLLIN, 0}, {signalPipe[0], POLLIN, 0}};
        if (::poll(wait, signalPipe[0] >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            return 0;
        }
        // The signal is tested first, so it wins when input is ready too; with no pipe, revents
        // keeps its initial 0.
        if (wait[1].revents & POLLIN) {
            char got = 0;
            if (::read(signalPipe[0], &got, 1) == 1 && got)
                return got;
        }
        // Any event counts, so a hang-up or error also returns 0 instead of polling on.
        if (wait[0].revents)
            return 0;
    }
#else
    (void)fd;
    return 0;
#endif
}

} // namespace kt5830
