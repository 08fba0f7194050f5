// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPainter>
#include <QWidget>

// A thin stroke from the top-right to the bottom-left corner of its box: the
// slash between the two counters. A control kind of the form file, so it keeps
// the global name the form gives it (outside namespace kt5830).
class SlantLine : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawLine(width() - 1, 0, 0, height() - 1);
    }
};
