// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A comm control with no device behind it: the bytes "on the line" are
// whatever the caller puts in `waiting`, and deliver() raises OnComm the way
// the real control does. Lets the window's handlers run straight from memory.

#include "serial/CommControl.h"

using namespace kt5830;

class MemoryComm : public CommControl {
public:
    QByteArray waiting; // received, not yet read
    QByteArray sent;    // everything output() took
    bool open = true;

    // Raises one OnComm with the given CommEvent code.
    void deliver(int code) {
        event_ = code;
        emit OnComm();
    }

    bool setCommPort(int port) override {
        if (open || port < 1 || port > 25)
            return false;
        port_ = port;
        return true;
    }
    int commPort() const override { return port_; }
    bool setSettings(const LineSettings& settings) override {
        if (open || !IsValid(settings))
            return false;
        settings_ = settings;
        return true;
    }
    LineSettings settings() const override { return settings_; }
    bool portOpen() const override { return open; }
    bool setPortOpen(bool wanted) override {
        open = wanted;
        return true;
    }
    QString lastError() const override { return {}; }
    void discardInput() override { waiting.clear(); }
    void discardOutput() override {}
    void setRThreshold(int n) override { threshold_ = n; }
    int rThreshold() const override { return threshold_; }
    bool output(const QByteArray& bytes) override {
        if (!open)
            return false;
        sent += bytes;
        return true;
    }
    QByteArray input() override {
        if (!open)
            return {};
        return std::exchange(waiting, QByteArray());
    }
    int commEvent() const override { return event_; }

private:
    int port_ = 1;
    LineSettings settings_;
    int threshold_ = 0;
    int event_ = 0;
};
