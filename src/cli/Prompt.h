// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace kt5830 {

// Whether an answer to "确定写入吗？[y/N]" says yes: y, yes, 是, 是的 or 确定
// (any case, blanks around it); anything else, an empty line too, is no.
bool IsYes(const QString& answer);

} // namespace kt5830
