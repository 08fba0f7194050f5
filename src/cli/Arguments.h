// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "history/FileSink.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kt5830 {

// The program's arguments as text, and kept as the bytes they came as, so
// that a file name that is not UTF-8 names the same file.
QStringList KeepArguments(int argc, char* argv[]);
// The file an argument names: its own bytes when it is one of the kept
// arguments (or the value of one, "--report=NAME"), else the text encoded.
FilePath PathArgument(const QString& text);
// Bytes as text: UTF-8, and a byte that is not shown as \xFF.
QString ShownBytes(const QByteArray& bytes);

} // namespace kt5830
