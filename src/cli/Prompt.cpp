// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Prompt.h"

namespace kt5830 {

// Matches the trimmed, lower-cased answer whole against a fixed list, so "yes please" is a no.
bool IsYes(const QString& answer) {
    const QString word = answer.trimmed().toLower();
    for (const char16_t* yes : {u"y", u"yes", u"是", u"是的", u"确定"}) {
        if (word == QStringView(yes))
            return true;
    }
    return false;
}

} // namespace kt5830
