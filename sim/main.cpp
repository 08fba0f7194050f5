// kt5830-sim: a simulated KT5830 controller on a serial line.

#include "Controller.h"
#include "Options.h"
#include "RequestFramer.h"
#include "SerialLine.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <poll.h>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

volatile std::sig_atomic_t stopRequested = 0;

void onStopSignal(int) {
    stopRequested = 1;
}

std::string hex(std::span<const std::uint8_t> bytes) {
    std::string out;
    char buf[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, "%s%02X", out.empty() ? "" : " ", b);
        out += buf;
    }
    return out;
}

// One independent random stream per fault, so that turning one fault on does
// not change where another strikes.
class Chance {
public:
    Chance(std::uint32_t seed, std::uint32_t stream, double percent) : percent_(percent) {
        std::seed_seq seq{seed, stream};
        rng_.seed(seq);
    }
    bool strikes() {
        if (percent_ <= 0)
            return false;
        return static_cast<double>(rng_()) / 4294967296.0 * 100.0 < percent_;
    }
    std::uint32_t draw() { return static_cast<std::uint32_t>(rng_()); }

private:
    std::mt19937 rng_;
    double percent_;
};

class Simulator {
public:
    Simulator(const sim::Options& o, std::uint32_t seed, sim::SerialLine& line)
        : options_(o), line_(line),
          controller_({.address = o.address, .baud = o.baud, .steady = o.steady, .seed = seed}),
          framer_(std::max<Clock::duration>(50ms, line.charTime() * 4)),
          drop_(seed, 1, o.dropPercent), badCrc_(seed, 2, o.badCrcPercent),
          noise_(seed, 3, o.noisePercent), start_(Clock::now()) {}

    int run(const sigset_t& waitMask);

private:
    void log(const std::string& text) const;
    void handle(const std::vector<std::uint8_t>& frame);
    void transmit(std::vector<std::uint8_t> reply);
    void pause(Clock::duration d, const sigset_t& waitMask) const;

    const sim::Options& options_;
    sim::SerialLine& line_;
    sim::Controller controller_;
    sim::RequestFramer framer_;
    Chance drop_;
    Chance badCrc_;
    Chance noise_;
    Clock::time_point start_;
};

void Simulator::log(const std::string& text) const {
    if (!options_.verbose)
        return;
    const double t = std::chrono::duration<double>(Clock::now() - start_).count();
    std::fprintf(stderr, "kt5830-sim: %9.3f %s\n", t, text.c_str());
}

// Waits without spinning, yet wakes at once for a stop signal.
void Simulator::pause(Clock::duration d, const sigset_t& waitMask) const {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    ppoll(nullptr, 0, &ts, &waitMask);
}

void Simulator::handle(const std::vector<std::uint8_t>& frame) {
    if (!controller_.isAddressedToMe(frame)) {
        log("rx " + hex(frame) + "  (station " + std::to_string(frame[0]) + ", not ours)");
        return;
    }
    if (drop_.strikes()) {
        log("rx " + hex(frame) + "  (dropped)");
        return;
    }
    log("rx " + hex(frame));
    const int before = controller_.address();
    std::vector<std::uint8_t> reply = controller_.answer(frame, Clock::now());
    if (reply.empty()) {
        log("no reply");
        return;
    }
    transmit(std::move(reply));
    if (controller_.address() != before)
        log("bus address " + std::to_string(before) + " -> " +
            std::to_string(controller_.address()));
}

void Simulator::transmit(std::vector<std::uint8_t> reply) {
    std::string note;
    if (badCrc_.strikes()) {
        reply.back() ^= 0xFF;
        note += "  (bad CRC)";
    }
    if (options_.pace)
        std::this_thread::sleep_for(line_.charTime() * 7 / 2); // turnaround silence
    if (noise_.strikes()) {
        std::vector<std::uint8_t> junk(1 + noise_.draw() % 4);
        for (auto& b : junk)
            b = static_cast<std::uint8_t>(noise_.draw());
        line_.send(junk, options_.pace);
        log("tx " + hex(junk) + "  (noise)");
        std::this_thread::sleep_for(std::max<Clock::duration>(5ms, line_.charTime() * 4));
    }
    bool ok = true;
    if (options_.split && reply.size() > 1) {
        const auto half = std::span(reply).first(reply.size() / 2);
        const auto rest = std::span(reply).subspan(reply.size() / 2);
        ok = line_.send(half, options_.pace);
        std::this_thread::sleep_for(std::chrono::milliseconds(options_.splitGapMs));
        ok = ok && line_.send(rest, options_.pace);
        note += "  (split " + std::to_string(half.size()) + "+" + std::to_string(rest.size()) +
                ", " + std::to_string(options_.splitGapMs) + " ms)";
    } else {
        ok = line_.send(reply, options_.pace);
    }
    log("tx " + hex(reply) + note + (ok ? "" : "  (line would not take it)"));
}

int Simulator::run(const sigset_t& waitMask) {
    std::uint8_t buf[512];
    while (!stopRequested) {
        timespec ts{};
        timespec* timeout = nullptr;
        if (const auto deadline = framer_.deadline()) {
            const auto left = std::max(Clock::duration::zero(), *deadline - Clock::now());
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            ts = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
            timeout = &ts;
        }
        pollfd p{line_.fd(), POLLIN, 0};
        const int ready = ppoll(&p, 1, timeout, &waitMask);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "kt5830-sim: poll: %s\n", std::strerror(errno));
            return 1;
        }
        if (ready > 0 && (p.revents & POLLIN)) {
            const ssize_t n = read(line_.fd(), buf, sizeof buf);
            if (n > 0) {
                framer_.feed(std::span(buf, static_cast<std::size_t>(n)), Clock::now());
            } else if (n == 0 || errno == EIO) {
                // No one at the other end (a pseudo-terminal with no slave
                // open, a port hung up): look again shortly.
                pause(100ms, waitMask);
            } else if (errno != EAGAIN && errno != EINTR) {
                std::fprintf(stderr, "kt5830-sim: read %s: %s\n", line_.path().c_str(),
                             std::strerror(errno));
                return 1;
            }
        } else if (ready > 0) {
            pause(100ms, waitMask); // POLLHUP or POLLERR without data
        }
        while (auto frame = framer_.next(Clock::now())) {
            if (auto skipped = framer_.takeSkipped(); !skipped.empty())
                log("skipped " + hex(skipped));
            handle(*frame);
        }
        if (auto skipped = framer_.takeSkipped(); !skipped.empty())
            log("skipped " + hex(skipped));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const sim::ParseResult parsed = sim::parseOptions(argc, argv);
    if (parsed.exitCode)
        return *parsed.exitCode;
    const sim::Options& options = parsed.options;
    const std::uint32_t seed = options.seed ? *options.seed : std::random_device{}();

    // The stop signals stay blocked except while waiting in ppoll, so none
    // can slip in between a check of the flag and the wait.
    sigset_t stopSignals, waitMask;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    sigdelset(&waitMask, SIGINT);
    sigdelset(&waitMask, SIGTERM);
    sigdelset(&waitMask, SIGHUP);
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    try {
        auto line = options.device.empty()
                        ? sim::SerialLine::openPseudoTerminal(options.baud)
                        : sim::SerialLine::openDevice(options.device, options.baud);
        Simulator simulator(options, seed, *line);

        std::printf("%s\nKT5830_COM1=%s\n", line->path().c_str(), line->path().c_str());
        std::fflush(stdout);
        std::fprintf(stderr,
                     "kt5830-sim: controller at address %d, %d baud 8N1, on %s; Ctrl+C stops\n",
                     options.address, options.baud, line->path().c_str());
        if (options.verbose)
            std::fprintf(stderr, "kt5830-sim: seed %u\n", seed);
        return simulator.run(waitMask);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kt5830-sim: %s\n", e.what());
        return 1;
    }
}
