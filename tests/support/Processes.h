// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What /proc tells about the programs a test starts.

#include <QDir>
#include <QFileInfo>
#include <QString>

// Whether process `pid` has `path` open.
inline bool HoldsOpen(qint64 pid, const QString& path) {
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(fds).entryList(QDir::System | QDir::NoDotAndDotDot)) {
        if (QFileInfo(fds + u'/' + fd).symLinkTarget() == path)
            return true;
    }
    return false;
}
