// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The real serial comm control, counted on its way through: what the window
// handed it to send and what it took, every event it raised, and how many
// bytes the last read returned. For the bench and the soak, which run the
// real window against kt5830-sim.

#include "serial/SerialComm.h"

using namespace kt5830;

class CountingComm : public CommControl {
public:
    CountingComm() {
        connect(&inner_, &CommControl::OnComm, this, [this] {
            ++events;
            emit OnComm();
        });
        connect(&inner_, &CommControl::traffic, this, &CommControl::traffic);
    }

    long long handed = 0;     // output() calls
    long long requests = 0;   // frames output() took
    long long events = 0;     // OnComm events of any code
    qsizetype lastInput = -1; // bytes the last input() returned

    bool setCommPort(int port) override { return inner_.setCommPort(port); }
    int commPort() const override { return inner_.commPort(); }
    bool setSettings(const LineSettings& s) override { return inner_.setSettings(s); }
    LineSettings settings() const override { return inner_.settings(); }
    bool portOpen() const override { return inner_.portOpen(); }
    bool setPortOpen(bool open) override { return inner_.setPortOpen(open); }
    QString lastError() const override { return inner_.lastError(); }
    QString takeOpenWarning() override { return inner_.takeOpenWarning(); }
    void discardInput() override { inner_.discardInput(); }
    void discardOutput() override { inner_.discardOutput(); }
    void setRThreshold(int n) override { inner_.setRThreshold(n); }
    int rThreshold() const override { return inner_.rThreshold(); }
    bool output(const QByteArray& bytes) override {
        ++handed;
        const bool ok = inner_.output(bytes);
        requests += ok;
        return ok;
    }
    QByteArray input() override {
        QByteArray bytes = inner_.input();
        lastInput = bytes.size();
        return bytes;
    }
    int commEvent() const override { return inner_.commEvent(); }

private:
    SerialComm inner_;
};
