// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The programs the driver starts: the simulator, the window role, mbpoll, the
// start-up subjects.

#include "support/Simulator.h"

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <sys/types.h>
#include <vector>

namespace bench {

// Runs the window role with COM1 on `device` (offscreen); its results, one
// object a task, none when it failed.
// The window role on `device`: offscreen, or on the X server `display`; run
// under `wrapper` (a program and its options, e.g. strace) when given.
std::vector<QJsonObject> runWindow(const QString& device, const QStringList& args,
                                   const QString& display = {}, const QStringList& wrapper = {});

// The environment of this process with `extra` ("NAME=value") added.
std::vector<QByteArray> environmentWith(const QStringList& extra);

// posix_spawn with standard output and error on `outFd` (-1: left as they are).
pid_t spawn(const QStringList& args, int outFd, const std::vector<QByteArray>& env);

} // namespace bench
