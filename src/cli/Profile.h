// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "history/FileSink.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace kt5830 {

// A provision profile, checked whole: every key known, every value of its
// type and within what the device takes.
struct Profile {
    QString address;                         // the target address, as text
    QList<int> bauds;                        // where the units are looked for
    QList<std::pair<int, QString>> settings; // parameter row, value text
};

struct ProfileCheck {
    std::optional<Profile> profile;
    QString error; // when there is no profile: what is wrong, the key named
};

// The profile in a file's bytes.
ProfileCheck CheckProfile(const QByteArray& bytes);

// A profile file's bytes, read without waiting: a folder, a FIFO or a device
// is refused, as is a file far larger than a profile can be.
struct ProfileFile {
    QByteArray bytes;
    QString error; // empty: read
};
ProfileFile ReadProfileFile(const FilePath& path);

} // namespace kt5830
