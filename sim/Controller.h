// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <modbus/modbus.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

namespace sim {

// The controller's register map.
namespace reg {
inline constexpr std::uint16_t Measured = 0x0000;       // live value x 100, around 2500
inline constexpr std::uint16_t Threshold = 0x0001;      // 100
inline constexpr std::uint16_t Delay = 0x0002;          // 30
inline constexpr std::uint16_t HumidityCal = 0x0003;    // 0
inline constexpr std::uint16_t BaudRate = 0x0004;       // the line speed
inline constexpr std::uint16_t TemperatureCal = 0x0005; // 0
inline constexpr std::uint16_t DaMaximum = 0x0006;      // 4000
inline constexpr std::uint16_t DaMinimum = 0x0007;      // 750
inline constexpr std::uint16_t LiveCount = 8;

// Settings, written one register at a time; the odd registers between them
// are reserved and read 0.
inline constexpr std::uint16_t SetDelay = 0x0A00;
inline constexpr std::uint16_t SetHumidityCal = 0x0A02;
inline constexpr std::uint16_t SetBaudRate = 0x0A04;
inline constexpr std::uint16_t SetTemperatureCal = 0x0A06;
inline constexpr std::uint16_t SetHumidityCal2 = 0x0A08;
inline constexpr std::uint16_t SetDaMinimum = 0x0A0A;

inline constexpr std::uint16_t BusAddress = 0x0B00;
} // namespace reg

// Any controller answers at this station, whatever its bus address.
inline constexpr std::uint8_t ServiceStation = 250;
// Every controller carries out a write to this station, and none answers.
inline constexpr std::uint8_t Broadcast = 0;

// A measured value that wanders around 25.00 like a real sensor, one step per
// sample period, pulled back towards its rest value.
class Sensor {
public:
    using Clock = std::chrono::steady_clock;
    Sensor(std::uint32_t seed, bool steady, Clock::time_point start);
    std::uint16_t valueAt(Clock::time_point now);

private:
    std::mt19937 rng_;
    bool steady_;
    int value_;
    Clock::time_point nextSample_;
};

// The controller's MODBUS side: decides whether a request is its own, checks
// it against the register map, and lets libmodbus build the answer.
class Controller {
public:
    using Clock = std::chrono::steady_clock;

    struct Settings {
        int address = 1;
        int baud = 9600;
        bool steady = false;
        std::uint32_t seed = 1;
        bool serviceStation = true;   // answers at station 250 too
        bool readableSettings = true; // reads of the settings block are answered
    };

    explicit Controller(const Settings& settings);
    ~Controller();
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    int address() const { return address_; }

    // True for a request to the bus address, the service station or all.
    bool isAddressedToMe(std::span<const std::uint8_t> frame) const;
    // Function 6 or 16.
    static bool isWrite(std::span<const std::uint8_t> frame);

    // The reply, CRC included, to a request with a valid CRC that is
    // addressed to this controller, the request carried out. Empty if
    // libmodbus built none. A broadcast's reply is for no one to send.
    std::vector<std::uint8_t> answer(std::span<const std::uint8_t> frame, Clock::time_point now);

    std::uint16_t holding(std::uint16_t address) const;

private:
    int exceptionFor(std::span<const std::uint8_t> frame) const;
    int exceptionForWrites(std::span<const std::uint8_t> frame) const;
    int exceptionForWrite(int address, int value) const;

    modbus_t* ctx_ = nullptr;
    modbus_mapping_t* mapping_ = nullptr;
    int capture_[2] = {-1, -1};
    Sensor sensor_;
    int address_;
    bool serviceStation_;
    bool readableSettings_;
};

} // namespace sim
