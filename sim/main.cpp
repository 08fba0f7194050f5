// SPDX-License-Identifier: GPL-3.0-or-later
// kt5830-sim: a simulated KT5830 controller on a serial line.

#include "Controller.h"
#include "Hex.h"
#include "Options.h"
#include "RequestFramer.h"
#include "RtuReceiver.h"
#include "SerialLine.h"
#include "Stop.h"
#include "Uart.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <poll.h>
#include <random>
#include <string>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using sim::hex;
using namespace std::chrono_literals;

// One independent random stream per fault, so that turning one fault on does
// not change where another strikes.
class Chance {
public:
    // Seed and stream number are mixed together, so the same seed repeats a run while the streams
    // still differ from one another.
    Chance(std::uint32_t seed, std::uint32_t stream, double percent) : percent_(percent) {
        std::seed_seq seq{seed, stream};
        rng_.seed(seq);
    }
    bool strikes() {
        if (percent_ <= 0)
            return false;
        // The generator gives 0 to 4294967295, so the quotient stays below 1 and 100 percent
        // strikes every time. At 25 percent a draw of 1073741824 comes to exactly 25 and does not
        // strike.
        return static_cast<double>(rng_()) / 4294967296.0 * 100.0 < percent_;
    }
    std::uint32_t draw() { return static_cast<std::uint32_t>(rng_()); }

private:
    std::mt19937 rng_;
    double percent_;
};

// Ties the line to the controller. run() polls and reads, feed() passes the bytes to one of two
// receivers, serveFrames() takes whole requests out, and handle() gets the answer and has
// transmit() send it. The options and the line are held by reference and must outlive this object.
class Simulator {
public:
    // The framer is given four character times, but at least 50 ms: a character of 1 ms would make
    // 4 ms, so 50 ms is used, while one of 20 ms makes 80 ms.
    Simulator(const sim::Options& o, std::uint32_t seed, sim::SerialLine& line)
        : options_(o), line_(line), controller_({.address = o.address,
                                                 .baud = o.baud,
                                                 .steady = o.steady,
                                                 .seed = seed,
                                                 .serviceStation = o.serviceStation,
                                                 .readableSettings = o.readableSettings}),
          framer_(std::max<Clock::duration>(50ms, line.charTime() * 4)), rx_(line.charTime()),
          drop_(seed, 1, o.dropPercent), badCrc_(seed, 2, o.badCrcPercent),
          noise_(seed, 3, o.noisePercent), start_(Clock::now()),
          farEndClosed_(line.isOwnPseudoTerminal()) {
        // The sink keeps a pointer to this object, so the simulator must stay where it was built.
        // Without pace the sink is left empty.
        if (o.pace)
            heard_ = [this](std::span<const std::uint8_t> bytes, Clock::time_point at) {
                rx_.overheard(bytes, at);
            };
    }

    int run();

private:
    using Sent = sim::SerialLine::Sent;

    void log(const std::string& text) const;
    void say(const std::string& text) const;
    void serveFrames();
    bool handle(const std::vector<std::uint8_t>& frame);
    void transmit(std::vector<std::uint8_t> reply);
    Sent sendReply(std::span<const std::uint8_t> reply, std::string& note);
    void ignoreWhatCameWhileReplying();
    void hungUp(const std::string& why);
    void lookForDevice();
    void logSkipped();
    void feed(std::span<const std::uint8_t> bytes);
    std::optional<std::vector<std::uint8_t>> nextFrame();
    bool busyWait(Clock::duration d);

    const sim::Options& options_;
    sim::SerialLine& line_;
    sim::Controller controller_;
    sim::RequestFramer framer_; // --instant: requests by their length alone
    sim::RtuReceiver rx_;       // wire timing: requests as a strict device hears them
    sim::SerialLine::Sink heard_;
    Chance drop_;
    Chance badCrc_;
    Chance noise_;
    Clock::time_point start_;
    // No one has the far end of our pseudo-terminal open; at start only our
    // own set-up has had it.
    bool farEndClosed_;
    // Goes false at the first reply the line is too full for and true again at the next one sent
    // whole, so each such spell is reported once when it starts and once when it ends.
    bool masterReads_ = true;
    long long repliesSent_ = 0;
    long long repliesDropped_ = 0;
    long long droppedInRow_ = 0;
    long long broadcasts_ = 0;
};

void Simulator::log(const std::string& text) const {
    if (!options_.verbose)
        return;
    const double t = std::chrono::duration<double>(Clock::now() - start_).count();
    std::fprintf(stderr, "kt5830-sim: %9.3f %s\n", t, text.c_str());
}

// What the user must hear about, verbose or not.
void Simulator::say(const std::string& text) const {
    std::fprintf(stderr, "kt5830-sim: %s\n", text.c_str());
}

// Just one receiver is fed in a given mode, so both can be asked here without looking at the mode.
void Simulator::logSkipped() {
    if (auto skipped = framer_.takeSkipped(); !skipped.empty())
        log("skipped " + hex(skipped));
    for (const std::string& note : rx_.takeNotes())
        log("ignored " + note);
}

// Must choose by the same option as nextFrame() and the deadline in run(); otherwise bytes would
// pile up in one receiver while requests were awaited from the other.
void Simulator::feed(std::span<const std::uint8_t> bytes) {
    if (options_.pace)
        rx_.feed(bytes, Clock::now());
    else
        framer_.feed(bytes, Clock::now());
}

std::optional<std::vector<std::uint8_t>> Simulator::nextFrame() {
    if (!options_.pace)
        return framer_.next(Clock::now());
    auto heard = rx_.next(Clock::now());
    if (!heard)
        return std::nullopt;
    char silence[64];
    if (heard->silence)
        std::snprintf(silence, sizeof silence, "heard after %.1f characters of silence",
                      *heard->silence);
    else
        std::snprintf(silence, sizeof silence, "heard on a line quiet until then");
    log(silence);
    return std::move(heard->frame);
}

// A wait while the device talks: what the master sends meanwhile is not heard.
bool Simulator::busyWait(Clock::duration d) {
    // False means a stop signal cut the wait short; the callers turn that into Sent::Stopped.
    return line_.waitWatching(Clock::now() + d, heard_);
}

// True when a reply went on the line.
bool Simulator::handle(const std::vector<std::uint8_t>& frame) {
    // Comes before the drop is drawn, so traffic for other stations uses up no random numbers and
    // does not shift which of our requests are dropped.
    if (!controller_.isAddressedToMe(frame)) {
        log("rx " + hex(frame) + "  (station " + std::to_string(frame[0]) + ", not ours)");
        return false;
    }
    const bool broadcast = frame[0] == sim::Broadcast;
    if (drop_.strikes()) {
        log("rx " + hex(frame) + "  (dropped)");
        return false;
    }
    // When the far end's speed is not known, the speeds are taken to match. A known mismatch
    // either silences us, garbles the reply further down, or is ignored, as the option says.
    const auto masterBaud = line_.farEndBaud();
    const bool wrongSpeed =
        masterBaud && *masterBaud != options_.baud && options_.wrongBaud != sim::WrongBaud::Answer;
    if (wrongSpeed && options_.wrongBaud == sim::WrongBaud::Silent) {
        log("rx " + hex(frame) + "  (the master is at " + std::to_string(*masterBaud) +
            " baud: heard as noise)");
        return false;
    }
    log("rx " + hex(frame));
    // The request itself may change the address, so the old one is kept to compare with after the
    // answer.
    const int before = controller_.address();
    // A broadcast that is not a write stops here and never reaches the controller, as nobody could
    // receive its result.
    if (broadcast && !sim::Controller::isWrite(frame)) {
        log("no reply (a broadcast is answered by no one)");
        return false;
    }
    std::vector<std::uint8_t> reply = controller_.answer(frame, Clock::now());
    if (broadcast) {
        // The high bit of the second byte marks a refusal, as in 0x86 for a request of 0x06. A
        // reply shorter than two bytes counts as carried out.
        const bool refused = reply.size() >= 2 && (reply[1] & 0x80);
        broadcasts_ += refused ? 0 : 1;
        log(refused ? "no reply (a broadcast the controller cannot carry out)"
                    : "no reply (a broadcast, carried out)");
        if (controller_.address() != before)
            log("bus address " + std::to_string(before) + " -> " +
                std::to_string(controller_.address()));
        return false;
    }
    if (reply.empty()) {
        log("no reply");
        return false;
    }
    if (wrongSpeed) {
        log("reply " + hex(reply) + "  (the master reads it at " + std::to_string(*masterBaud) +
            " baud)");
        reply = sim::receivedAtOtherSpeed(reply, options_.baud, *masterBaud);
        // transmit() alters the last byte of what it is given when the CRC fault strikes, so an
        // empty reply must not get that far.
        if (reply.empty()) {
            log("the master's UART makes nothing of it");
            return false;
        }
    }
    transmit(std::move(reply));
    if (controller_.address() != before)
        log("bus address " + std::to_string(before) + " -> " +
            std::to_string(controller_.address()));
    return true;
}

void Simulator::transmit(std::vector<std::uint8_t> reply) {
    std::string note;
    if (badCrc_.strikes()) {
        // Inverting all eight bits guarantees a different byte: 0x3C becomes 0xC3.
        reply.back() ^= 0xFF;
        note += "  (bad CRC)";
    }
    // Paced, the turnaround has passed already: the request was heard only
    // once the line had been quiet for 3.5 characters after it.
    Sent sent = Sent::All;
    if (noise_.strikes()) {
        // One to four bytes: a draw of 7 leaves 3 and makes 4. Length and contents come from the
        // stream that decided on the noise, so the seed fixes them as well.
        std::vector<std::uint8_t> junk(1 + noise_.draw() % 4);
        for (auto& b : junk)
            b = static_cast<std::uint8_t>(noise_.draw());
        sent = line_.send(junk, options_.pace, heard_);
        log("tx " + hex(junk) + "  (noise)");
        // The pause is longer than the 3.5 characters of silence that part two RTU frames, so the
        // noise can be told from the reply after it.
        if (sent == Sent::All && !busyWait(std::max<Clock::duration>(5ms, line_.charTime() * 4)))
            sent = Sent::Stopped;
    }
    // If the noise did not go out whole, the reply is not tried and the noise's outcome is counted
    // as the reply's.
    if (sent == Sent::All)
        sent = sendReply(reply, note);

    switch (sent) {
    case Sent::All:
        ++repliesSent_;
        // Reported before the count is cleared below, since the message tells how many replies
        // this spell cost.
        if (!masterReads_)
            say("the master reads again; " + std::to_string(droppedInRow_) +
                " replies were dropped while it did not");
        masterReads_ = true;
        droppedInRow_ = 0;
        break;
    case Sent::Full:
        // A device does not wait for its master to read: the reply is lost.
        ++repliesDropped_;
        ++droppedInRow_;
        if (masterReads_)
            say("the master is not reading what it asked for; replies are dropped until it does");
        masterReads_ = false;
        note += "  (dropped: the master has not read the replies before it)";
        break;
    case Sent::Failed:
        note += "  (line would not take it)";
        break;
    case Sent::Stopped:
        note += "  (cut short by a stop signal)";
        break;
    }
    log("tx " + hex(reply) + note);
}

Simulator::Sent Simulator::sendReply(std::span<const std::uint8_t> reply, std::string& note) {
    // With fewer than two bytes the first part would be empty, so such a reply is sent in one
    // piece.
    if (!options_.split || reply.size() < 2)
        return line_.send(reply, options_.pace, heard_);
    // An odd byte goes to the second part: a reply of 7 bytes is sent as 3 and 4.
    const auto half = reply.first(reply.size() / 2);
    const auto rest = reply.subspan(reply.size() / 2);
    note += "  (split " + std::to_string(half.size()) + "+" + std::to_string(rest.size()) + ", " +
            std::to_string(options_.splitGapMs) + " ms)";
    const Sent first = line_.send(half, options_.pace, heard_);
    // Once the first part fails there is no use in sending the rest; the caller judges the whole
    // reply by this outcome.
    if (first != Sent::All)
        return first;
    if (!busyWait(std::chrono::milliseconds(options_.splitGapMs)))
        return Sent::Stopped;
    return line_.send(rest, options_.pace, heard_);
}

// A half-duplex device does not hear the line while it talks: whatever came
// meanwhile is gone, though it kept the line busy.
void Simulator::ignoreWhatCameWhileReplying() {
    // What is still waiting goes to the sink, which passes it to overheard() and not to feed(), so
    // it is not taken as a new request. Then the receiver is told when our last write was, and the
    // notes from both steps are logged.
    line_.drainInto(heard_);
    rx_.sent(line_.lastWrite());
    logSkipped();
}

// Our own pseudo-terminal stays open and waits for the next master, whereas a real device is
// closed and left to lookForDevice().
void Simulator::hungUp(const std::string& why) {
    if (line_.isOwnPseudoTerminal()) {
        // run() comes here again on every turn while the far end stays closed; this test makes the
        // clean-up and its log line happen once per hang-up.
        if (!farEndClosed_) {
            farEndClosed_ = true;
            // Unread replies and half a request belong to the master that left; the next one must
            // not find them on the line.
            const auto stale = line_.discardStale();
            const auto partial = options_.pace ? rx_.discard() : framer_.discard();
            log("the master closed the line; dropped " + std::to_string(stale.replies) +
                " unread reply bytes and " + std::to_string(stale.requests + partial.size()) +
                " request bytes");
        }
        // Our end reports the hang-up until someone opens the far end again.
        sim::stop::waitFor(20ms);
        return;
    }
    say(line_.path() + " is gone (" + why + "); waiting for it to come back");
    line_.closeVanished();
    // Half a request from before the loss must not join the first bytes after it. What these calls
    // return is dropped without a log line.
    framer_.discard();
    framer_.takeSkipped();
    rx_.discard();
    rx_.takeNotes();
}

// Looks for the device a quarter second after it went, and every quarter
// second from then on; a device that keeps hanging up is not reopened in a
// busy loop.
void Simulator::lookForDevice() {
    // A stop signal makes the wait return false, and the device is then not opened again.
    if (sim::stop::waitFor(250ms) && line_.reopen())
        say(line_.path() + " is back; serving it again");
}

void Simulator::serveFrames() {
    // One read can hold several requests, so this goes on until the receiver has no whole one
    // left.
    while (auto frame = nextFrame()) {
        // Logged before the request is handled, so that what was skipped ahead of it also stands
        // ahead of it in the log.
        logSkipped();
        if (handle(*frame) && options_.pace)
            ignoreWhatCameWhileReplying();
        // Tested after each request, so a stop signal does not wait for the rest of the queue.
        if (sim::stop::requested())
            return;
    }
    logSkipped();
}

// Gives 0 after a stop signal and 1 when polling or reading fails; the summary is printed in both
// cases.
int Simulator::run() {
    std::uint8_t buf[512];
    int status = 0;
    while (!sim::stop::requested()) {
        if (line_.fd() < 0) {
            lookForDevice();
            continue;
        }
        timespec ts{};
        timespec* timeout = nullptr;
        // Without a deadline the timeout stays null and ppoll waits until the line or the stop
        // pipe has something.
        if (const auto deadline = options_.pace ? rx_.deadline() : framer_.deadline()) {
            // A deadline already past becomes zero, because ppoll rejects a negative time. The
            // split below turns 1.5 s, or 1500000000 ns, into 1 s and 500000000 ns.
            const auto left = std::max(Clock::duration::zero(), *deadline - Clock::now());
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            ts = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
            timeout = &ts;
        }
        // The stop pipe also covers a signal that lands between the loop's test and ppoll. Its
        // result is not looked at, since the loop asks requested() anyway.
        pollfd p[2] = {{line_.fd(), POLLIN, 0}, {sim::stop::fd(), POLLIN, 0}};
        const int ready = ppoll(p, 2, timeout, nullptr);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "kt5830-sim: poll: %s\n", std::strerror(errno));
            status = 1;
            break;
        }
        // Tested before POLLIN, so once a hang-up is reported, bytes still waiting are not read as
        // requests.
        if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            hungUp(p[0].revents & POLLHUP ? "hung up" : "error on the line");
            continue;
        }
        // Only our own pseudo-terminal sets this, and getting past the hang-up test means that
        // someone has the far end open. Clearing it readies hungUp() for the next close.
        if (farEndClosed_) {
            farEndClosed_ = false;
            log("the line is open at the far end");
        }
        if (p[0].revents & POLLIN) {
            const ssize_t n = read(line_.fd(), buf, sizeof buf);
            // End of file and EIO count as a hang-up, EAGAIN and EINTR as nothing to read this
            // time; another error ends the run.
            if (n > 0) {
                feed(std::span(buf, static_cast<std::size_t>(n)));
            } else if (n == 0 || errno == EIO) {
                hungUp(n == 0 ? "end of file" : std::strerror(errno));
                continue;
            } else if (errno != EAGAIN && errno != EINTR) {
                std::fprintf(stderr, "kt5830-sim: read %s: %s\n", line_.path().c_str(),
                             std::strerror(errno));
                status = 1;
                break;
            }
        }
        // Reached after a timeout too: a request may be complete only because the line has stayed
        // quiet, with no new byte to announce it.
        serveFrames();
    }
    const auto& c = rx_.counts();
    say("replies sent: " + std::to_string(repliesSent_) +
        ", dropped unread: " + std::to_string(repliesDropped_) +
        "; broadcasts carried out: " + std::to_string(broadcasts_) +
        "; requests not heard while replying: " + std::to_string(c.whileBusy) +
        ", after too short a silence: " + std::to_string(c.tooSoon) +
        ", torn: " + std::to_string(c.torn) + ", malformed: " + std::to_string(c.malformed));
    return status;
}

} // namespace

int main(int argc, char** argv) {
    const sim::ParseResult parsed = sim::parseOptions(argc, argv);
    if (parsed.exitCode)
        return *parsed.exitCode;
    const sim::Options& options = parsed.options;
    // A seed of 0 given by the user is kept. A random one can be seen with the verbose option and
    // given again to repeat the run.
    const std::uint32_t seed = options.seed ? *options.seed : std::random_device{}();

    try {
        // Comes before the line is opened, so a signal during the opening is remembered and run()
        // returns without serving.
        sim::stop::install();
        auto line = options.device.empty()
                        ? sim::SerialLine::openPseudoTerminal(options.baud)
                        : sim::SerialLine::openDevice(options.device, options.baud);
        Simulator simulator(options, seed, *line);

        // Standard output carries just the path and the assignment, while messages go to standard
        // error, so a script can read it. Without the flush, a reader on a pipe would wait for the
        // path until the simulator ended.
        std::printf("%s\nKT5830_COM1=%s\n", line->path().c_str(), line->path().c_str());
        std::fflush(stdout);
        std::fprintf(stderr,
                     "kt5830-sim: controller at address %d, %d baud 8N1, on %s, %s; Ctrl+C "
                     "stops\n",
                     options.address, options.baud, line->path().c_str(),
                     options.pace ? "with the timing of the wire" : "instant");
        if (options.verbose)
            std::fprintf(stderr, "kt5830-sim: seed %u\n", seed);
        return simulator.run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kt5830-sim: %s\n", e.what());
        return 1;
    }
}
