// SPDX-License-Identifier: GPL-3.0-or-later
// The floor Qt sets for start-up: a Qt Widgets window of one label, nothing
// else, started by the bench exactly as it starts kt5830-tool.

#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("KT5830"));
    label.show();
    return app.exec();
}
