// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QWidget;

namespace kt5830 {

// One message box of the tool. Without a caption the box shows the
// application title; user errors carry no icon, the open failure the warning.
struct Message {
    QString text;
    QString caption; // empty: the application title
    bool warning = false;
    QString detail; // informative text under the message, may be empty
};

// Every message box goes through here, so the tool shows modal boxes and the
// tests record them. While a box is open, timer ticks and serial events still
// run (the modal loop keeps the window's event loop going).
class Messenger {
public:
    virtual ~Messenger() = default;

    // Shows the box and returns once it has been closed.
    void show(const Message& message) {
        ++open_;
        present(message);
        --open_;
    }
    bool isOpen() const { return open_ > 0; }

protected:
    virtual void present(const Message& message) = 0;

private:
    int open_ = 0;
};

// The real thing: a modal QMessageBox with an OK button only.
class BoxMessenger : public Messenger {
public:
    explicit BoxMessenger(QWidget* parent) : parent_(parent) {}

protected:
    void present(const Message& message) override;

private:
    QWidget* parent_;
};

// A text as a box shows it: a long word (a path, mostly) gets places to wrap
// after its slashes and every few dozen characters, and one too long for any
// screen keeps its beginning and its end around "…".
QString Wrappable(const QString& text);

// Title of the tool, shown by boxes that have no caption of their own.
extern const char* const AppTitle;

} // namespace kt5830
