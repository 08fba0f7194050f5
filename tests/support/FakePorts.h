// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The system's serial ports as a test lists them, for as long as it lives;
// the port numbers start afresh with it and again after it.

#include "serial/PortMap.h"

#include <memory>

using namespace kt5830;

class FakePorts {
public:
    FakePorts() {
        SetPortSource([ports = ports_] { return *ports; });
    }
    ~FakePorts() { SetPortSource({}); }
    FakePorts(const FakePorts&) = delete;
    FakePorts& operator=(const FakePorts&) = delete;

    // A port appears (is plugged in).
    void add(const SystemPort& port) { ports_->append(port); }
    // The port at `path` goes away (is unplugged).
    void remove(const QString& path) {
        ports_->removeIf([&](const SystemPort& p) { return p.path == path; });
    }

private:
    std::shared_ptr<QList<SystemPort>> ports_ = std::make_shared<QList<SystemPort>>();
};
