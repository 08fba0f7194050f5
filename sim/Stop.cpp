// SPDX-License-Identifier: GPL-3.0-or-later
#include "Stop.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace sim::stop {

namespace {

// Turns three signals into a flag for code that checks and a pipe byte for code that polls.
// install() has to run first, since until then fd() gives -1.
volatile std::sig_atomic_t flag = 0;
int pipeFds[2] = {-1, -1};

// A byte in the pipe wakes a poll that was already waiting when the signal came.
void onStopSignal(int) {
    const int saved = errno;
    flag = 1;
    // If the pipe is full this write fails instead of blocking, and nothing is lost: the bytes
    // already in it keep the read end readable.
    [[maybe_unused]] const ssize_t n = write(pipeFds[1], "s", 1);
    errno = saved;
}

} // namespace

void install() {
    if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

bool requested() {
    return flag != 0;
}

int fd() {
    return pipeFds[0];
}

bool waitUntil(std::chrono::steady_clock::time_point when) {
    // The flag is tested before the clock, so a stop signal wins over a time already past. When
    // ppoll returns early, the time left is worked out afresh.
    while (!requested()) {
        const auto left = when - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return true;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec ts{static_cast<time_t>(ns / 1'000'000'000),
                          static_cast<long>(ns % 1'000'000'000)};
        pollfd p{fd(), POLLIN, 0};
        ppoll(&p, 1, &ts, nullptr);
    }
    return false;
}

bool waitFor(std::chrono::steady_clock::duration d) {
    return waitUntil(std::chrono::steady_clock::now() + d);
}

} // namespace sim::stop
