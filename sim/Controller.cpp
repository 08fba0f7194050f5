// SPDX-License-Identifier: GPL-3.0-or-later
#include "Controller.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace sim {

namespace {

constexpr int RestValue = 2500;
constexpr int LowestValue = 2400;
constexpr int HighestValue = 2600;
constexpr auto SamplePeriod = std::chrono::milliseconds(500);

std::uint16_t field(std::span<const std::uint8_t> frame, std::size_t at) {
    return static_cast<std::uint16_t>(frame[at] << 8 | frame[at + 1]);
}

bool isBaudRate(int value) {
    return value == 2400 || value == 4800 || value == 9600 || value == 19200;
}

// The blocks a read may cover; a read that leaves its block is refused.
bool isReadable(int first, int count) {
    const int last = first + count - 1;
    const auto within = [&](int lo, int hi) { return first >= lo && last <= hi; };
    return within(reg::Measured, reg::LiveCount - 1) || within(reg::SetDelay, reg::SetDaMinimum) ||
           within(reg::BusAddress, reg::BusAddress);
}

bool isWritable(int address) {
    return (address >= reg::SetDelay && address <= reg::SetDaMinimum && address % 2 == 0) ||
           address == reg::BusAddress;
}

} // namespace

Sensor::Sensor(std::uint32_t seed, bool steady, Clock::time_point start)
    : rng_(seed), steady_(steady), value_(RestValue), nextSample_(start + SamplePeriod) {}

std::uint16_t Sensor::valueAt(Clock::time_point now) {
    if (steady_)
        return RestValue;
    // After a long idle time a few hundred steps are as good as all of them.
    for (int steps = 0; now >= nextSample_ && steps < 1000; ++steps) {
        const int noise = static_cast<int>(rng_() % 9) - 4; // -0.04 to +0.04
        const int pull = (RestValue - value_) / 50;
        value_ = std::clamp(value_ + noise + pull, LowestValue, HighestValue);
        nextSample_ += SamplePeriod;
    }
    if (now >= nextSample_)
        nextSample_ = now + SamplePeriod;
    return static_cast<std::uint16_t>(value_);
}

Controller::Controller(const Settings& settings)
    : sensor_(settings.seed, settings.steady, Clock::now()), address_(settings.address),
      serviceStation_(settings.serviceStation), readableSettings_(settings.readableSettings) {
    // libmodbus builds each answer and writes it to this pipe; the line side
    // then sends it, paced and with any faults, on the real port.
    if (pipe2(capture_, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    ctx_ = modbus_new_rtu("kt5830-sim", settings.baud, 'N', 8, 1);
    mapping_ = modbus_mapping_new(0, 0, reg::BusAddress + 1, 0);
    if (!ctx_ || !mapping_)
        throw std::runtime_error("libmodbus: cannot create the RTU context");
    modbus_set_socket(ctx_, capture_[1]);

    std::uint16_t* r = mapping_->tab_registers;
    r[reg::Threshold] = 100;
    r[reg::Delay] = 30;
    r[reg::HumidityCal] = 0;
    r[reg::BaudRate] = static_cast<std::uint16_t>(settings.baud);
    r[reg::TemperatureCal] = 0;
    r[reg::DaMaximum] = 4000;
    r[reg::DaMinimum] = 750;
    r[reg::SetBaudRate] = static_cast<std::uint16_t>(settings.baud);
    r[reg::BusAddress] = static_cast<std::uint16_t>(address_);
}

Controller::~Controller() {
    if (mapping_)
        modbus_mapping_free(mapping_);
    if (ctx_)
        modbus_free(ctx_); // frees only: the pipe is ours to close
    for (int fd : capture_)
        if (fd >= 0)
            close(fd);
}

bool Controller::isAddressedToMe(std::span<const std::uint8_t> frame) const {
    return !frame.empty() && (frame[0] == address_ || frame[0] == Broadcast ||
                              (serviceStation_ && frame[0] == ServiceStation));
}

bool Controller::isWrite(std::span<const std::uint8_t> frame) {
    return frame.size() >= 2 && (frame[1] == 0x06 || frame[1] == 0x10);
}

std::uint16_t Controller::holding(std::uint16_t address) const {
    return mapping_->tab_registers[address];
}

// The exception a request earns, or 0 when modbus_reply may answer it. The
// checks are made here so that modbus_reply never takes its own exception path,
// which for some codes sleeps for the response timeout and flushes the line.
int Controller::exceptionFor(std::span<const std::uint8_t> frame) const {
    const std::uint8_t function = frame[1];
    if (function == 0x10)
        return exceptionForWrites(frame);
    if ((function != 0x03 && function != 0x06) || frame.size() != 8)
        return MODBUS_EXCEPTION_ILLEGAL_FUNCTION;
    const int address = field(frame, 2);
    const int value = field(frame, 4);
    if (function == 0x03) {
        if (value < 1 || value > MODBUS_MAX_READ_REGISTERS)
            return MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
        if (!isReadable(address, value))
            return MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS;
        if (!readableSettings_ && address >= reg::SetDelay && address <= reg::SetDaMinimum)
            return MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS;
        return 0;
    }
    return exceptionForWrite(address, value);
}

// Function 16 is taken whole or not at all: every register as function 6
// would take it.
int Controller::exceptionForWrites(std::span<const std::uint8_t> frame) const {
    if (frame.size() < 9)
        return MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
    const int first = field(frame, 2);
    const int count = field(frame, 4);
    const std::size_t bytes = frame[6];
    if (count < 1 || count > MODBUS_MAX_WRITE_REGISTERS || bytes != 2u * count ||
        frame.size() != 9 + bytes)
        return MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
    for (int i = 0; i < count; ++i)
        if (const int e = exceptionForWrite(first + i, field(frame, 7 + 2 * std::size_t(i))))
            return e;
    return 0;
}

int Controller::exceptionForWrite(int address, int value) const {
    if (!isWritable(address))
        return MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS;
    if (address == reg::BusAddress && (value < 1 || value > 247))
        return MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
    if (address == reg::SetBaudRate && !isBaudRate(value))
        return MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
    return 0;
}

std::vector<std::uint8_t> Controller::answer(std::span<const std::uint8_t> frame,
                                             Clock::time_point now) {
    // modbus_reply answers from the address in the request's first byte and
    // refuses station 250, so it gets a copy that carries the controller's own
    // address: every answer comes from the bus address.
    std::vector<std::uint8_t> request(frame.begin(), frame.end());
    const bool service = request[0] == ServiceStation;
    request[0] = static_cast<std::uint8_t>(address_);

    std::uint16_t* r = mapping_->tab_registers;
    int rc = 0;
    if (const int exception = exceptionFor(frame)) {
        rc = modbus_reply_exception(ctx_, request.data(), static_cast<unsigned>(exception));
    } else if (frame[1] == 0x03) {
        r[reg::Measured] = sensor_.valueAt(now);
        // Register 0 read at the service station tells who is on the line.
        const bool tellAddress = service && field(frame, 2) == reg::Measured;
        const std::uint16_t measured = r[reg::Measured];
        if (tellAddress)
            r[reg::Measured] = static_cast<std::uint16_t>(address_);
        rc = modbus_reply(ctx_, request.data(), static_cast<int>(request.size()), mapping_);
        r[reg::Measured] = measured;
    } else {
        rc = modbus_reply(ctx_, request.data(), static_cast<int>(request.size()), mapping_);
        // The echo has gone out from the old address; from now on the new one.
        const int first = field(frame, 2);
        const int count = frame[1] == 0x10 ? field(frame, 4) : 1;
        if (rc > 0 && first <= reg::BusAddress && reg::BusAddress < first + count)
            address_ = r[reg::BusAddress];
    }
    if (rc <= 0)
        return {};

    std::vector<std::uint8_t> reply(static_cast<std::size_t>(rc));
    const ssize_t got = read(capture_[0], reply.data(), reply.size());
    reply.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return reply;
}

} // namespace sim
