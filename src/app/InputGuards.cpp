// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/InputGuards.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPalette>
#include <QWidget>

namespace kt5830 {

namespace {

void CopyActiveToDisabled(QWidget* control) {
    QPalette colours = control->palette();
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto r = static_cast<QPalette::ColorRole>(role);
        colours.setBrush(QPalette::Disabled, r, colours.brush(QPalette::Active, r));
    }
    control->setPalette(colours);
}

// Qt works the control's colours out again now and then (when the window is
// polished for showing, when inherited colours change) and the disabled group
// falls back to grey; the copy is made again after each change. Setting an
// equal palette raises no further event.
class OwnColours : public QObject {
public:
    explicit OwnColours(QWidget* control) : QObject(control) {
        CopyActiveToDisabled(control);
        control->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::PaletteChange)
            CopyActiveToDisabled(static_cast<QWidget*>(watched));
        return false;
    }
};

class ReadOnlyBox : public QAccessibleWidget {
public:
    explicit ReadOnlyBox(QLineEdit* box) : QAccessibleWidget(box, QAccessible::EditableText) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return static_cast<const QLineEdit*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
    void setText(QAccessible::Text, const QString&) override {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.editable = false;
        return s;
    }
};

class FocusedWheel : public QObject {
public:
    explicit FocusedWheel(QComboBox* list) : QObject(list) {
        list->setFocusPolicy(Qt::StrongFocus);
        list->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel || static_cast<QWidget*>(watched)->hasFocus())
            return false;
        event->ignore(); // passed on to the parent
        return true;
    }
};

} // namespace

void DrawInOwnColours(QWidget* control) {
    new OwnColours(control);
}

void ReadOnlyToAssistiveTechnology(QLineEdit* box) {
    // Registered for the box, it is what Qt hands out for it from now on,
    // before any factory is asked; Qt deletes it with the box.
    QAccessible::registerAccessibleInterface(new ReadOnlyBox(box));
}

void WheelOnlyWhenFocused(QComboBox* list) {
    new FocusedWheel(list);
}

} // namespace kt5830
