// SPDX-License-Identifier: GPL-3.0-or-later
#include "Processes.h"

#include <QCoreApplication>
#include <QJsonDocument>

#include <csignal>
#include <cstdio>
#include <spawn.h>

// Starts child programs in two ways. runWindow() blocks until its QProcess child ends and turns
// the child's output into JSON objects, while spawn() returns a pid at once and leaves waiting for
// the child to the caller. environmentWith() builds the kind of "NAME=value" list spawn() takes;
// runWindow() sets up its own environment.
extern char** environ;

namespace bench {

std::vector<QJsonObject> runWindow(const QString& device, const QStringList& args,
                                   const QString& display, const QStringList& wrapper) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KT5830_COM1"), device);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"),
               display.isEmpty() ? QStringLiteral("offscreen") : QStringLiteral("xcb"));
    if (!display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), display);
    p.setProcessEnvironment(env);
    const QStringList role =
        QStringList{QCoreApplication::applicationFilePath(), QStringLiteral("window")} + args;
    // The wrapper's program comes first when there is one: {"strace", "-f"} gives strace -f, this
    // binary, window, then the tasks. With none, command.first() is this binary.
    const QStringList command = wrapper + role;
    p.start(command.first(), command.mid(1));
    std::vector<QJsonObject> results;
    // -1 waits without a time limit; a program that could not be started also ends up here.
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "kt5830-bench: window role %s failed\n", qPrintable(args.join(' ')));
        return results;
    }
    // Other output lines are skipped; 7 is the length of "result ".
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        if (line.startsWith("result "))
            results.push_back(QJsonDocument::fromJson(line.mid(7)).object());
    }
    return results;
}

std::vector<QByteArray> environmentWith(const QStringList& extra) {
    std::vector<QByteArray> env;
    for (char** e = environ; *e; ++e) {
        const QByteArray entry(*e);
        bool replaced = false;
        // Comparing up to and including '=' lets "DISPLAY=:1" replace "DISPLAY=:0" but keep a
        // variable whose name merely begins with DISPLAY.
        for (const QString& x : extra)
            replaced = replaced || entry.startsWith(x.section(u'=', 0, 0).toLocal8Bit() + '=');
        if (!replaced)
            env.push_back(entry);
    }
    for (const QString& x : extra)
        env.push_back(x.toLocal8Bit());
    return env;
}

pid_t spawn(const QStringList& args, int outFd, const std::vector<QByteArray>& env) {
    std::vector<QByteArray> bytes;
    for (const QString& a : args)
        bytes.push_back(a.toLocal8Bit());
    // The pointers lead into the buffers of `bytes`, which must stay alive and unchanged until
    // posix_spawnp() returns; the same holds for envp and envCopy.
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envCopy = env;
    std::vector<char*> envp;
    for (QByteArray& e : envCopy)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
        posix_spawn_file_actions_adddup2(&actions, outFd, 2);
    }
    // The bench ends its programs with signals: started from a background job
    // (nohup, `&` in a script) they would inherit SIGINT or SIGHUP ignored,
    // and a program that keeps an ignored signal ignored would never end.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGINT, SIGHUP, SIGQUIT, SIGTERM, SIGPIPE})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // A blocked signal would stay blocked across exec, so the child starts with an empty mask.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Without these flags the two sets above are ignored.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

} // namespace bench
