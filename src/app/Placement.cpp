// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QWidget>

#include <algorithm>

namespace kt5830 {

namespace {

// Finds a window a place next to another one and remembers its last place and size. KeepBeside
// attaches a Keeper, whose event filter calls place() on the first showing and save() on later
// changes. place() restores the stored geometry if one screen still holds it whole, and otherwise
// asks PlaceBeside. That function is pure geometry: it tries the four sides of the form, then
// falls back to the position of least overlap.
constexpr int Gap = 4;

// An empty intersection is invalid and counts as 0. The product is taken in 64 bits, so large
// sizes don't overflow an int.
qint64 Area(const QRect& r) {
    return r.isValid() ? static_cast<qint64>(r.width()) * r.height() : 0;
}

// r moved (not resized) to lie inside bounds as far as it can.
QRect Inside(QRect r, const QRect& bounds) {
    // std::clamp needs an upper bound that is not below the lower one, hence the max. A rectangle
    // wider than bounds ends up at their left edge and sticks out on the right.
    r.moveLeft(std::clamp(r.left(), bounds.left(),
                          std::max(bounds.left(), bounds.right() - r.width() + 1)));
    r.moveTop(std::clamp(r.top(), bounds.top(),
                         std::max(bounds.top(), bounds.bottom() - r.height() + 1)));
    return r;
}

} // namespace

QRect PlaceBeside(const QRect& form, const QSize& size, const QSize& minimum, const QRect& screen) {
    const QSize want = size.boundedTo(screen.size());
    const QSize least = minimum.boundedTo(want);
    // The free room on each side of the form, the whole height or width of the screen.
    const QRect right(QPoint(form.right() + 1 + Gap, screen.top()), screen.bottomRight());
    // QRect's right() is left + width - 1. A form at x 100 and 800 wide has right() 899, so the
    // right room starts at 904 and this one ends at 95, which leaves four free pixels on either
    // side.
    const QRect left(screen.topLeft(), QPoint(form.left() - 1 - Gap, screen.bottom()));
    const QRect below(QPoint(screen.left(), form.bottom() + 1 + Gap), screen.bottomRight());
    const QRect above(screen.topLeft(), QPoint(screen.right(), form.top() - 1 - Gap));
    QRect best;
    for (const QRect& room : {right, left, below, above}) {
        const QRect free = room & screen;
        if (free.width() < least.width() || free.height() < least.height())
            continue;
        const QSize fits = want.boundedTo(free.size());
        // Level with the form's top (or left edge), towards it.
        QRect r(QPoint(room == left ? free.right() - fits.width() + 1 : free.left(),
                       room == above ? free.bottom() - fits.height() + 1 : free.top()),
                fits);
        if (room == right || room == left)
            r.moveTop(form.top());
        else
            r.moveLeft(form.left());
        r = Inside(r, free);
        // Compares the areas the window would get, not the rooms. On a tie the earlier side stays,
        // so the right side wins wherever the full size fits.
        if (Area(r) > Area(best))
            best = r;
    }
    if (best.isValid())
        return best;
    // No room beside: the place of least overlap, at the full size or the
    // least, the larger where both overlap alike.
    QRect least_;
    // Negative means no candidate yet, so the first one is taken whatever its overlap.
    qint64 overlap = -1;
    for (const QSize& fits : {want, least}) {
        const QRect candidates[] = {
            QRect(QPoint(form.right() + 1 + Gap, form.top()), fits),
            QRect(QPoint(form.left() - Gap - fits.width(), form.top()), fits),
            QRect(QPoint(form.left(), form.bottom() + 1 + Gap), fits),
            QRect(QPoint(form.left(), form.top() - Gap - fits.height()), fits),
            QRect(screen.topRight() - QPoint(fits.width() - 1, 0), fits),
            QRect(screen.bottomRight() - QPoint(fits.width() - 1, fits.height() - 1), fits),
            QRect(screen.topLeft(), fits),
            QRect(screen.bottomLeft() - QPoint(0, fits.height() - 1), fits),
        };
        for (const QRect& c : candidates) {
            const QRect r = Inside(c, screen);
            const qint64 o = Area(r & form);
            if (overlap < 0 || o < overlap) {
                overlap = o;
                least_ = r;
            }
        }
    }
    return least_;
}

namespace {

// Keeps the window's place and size under its key; places it the first time.
class Keeper : public QObject {
public:
    Keeper(QWidget& window, const QWidget& form, const QString& key)
        : QObject(&window), window_(window), form_(&form), key_(key) {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Show:
            if (!placed_) {
                // Set once and not reset: hiding and showing the window again leaves it where it
                // is.
                placed_ = true;
                place();
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Hide:
            // Moves and resizes from before the first showing are not stored; they would overwrite
            // the kept geometry before place() has read it.
            if (placed_ && window_.isVisible())
                save();
            break;
        default:
            break;
        }
        // The filter only watches; false lets the window handle the event as usual.
        return false;
    }

private:
    void place() {
        QSettings settings;
        const QRect saved = settings.value(key_ + QStringLiteral("/geometry")).toRect();
        if (saved.isValid()) {
            for (const QScreen* screen : QGuiApplication::screens()) {
                // A rectangle that spans two screens, or lay on one since removed, fails this test
                // and the window is placed anew.
                if (screen->availableGeometry().contains(saved)) {
                    window_.resize(saved.size());
                    window_.move(saved.topLeft());
                    return;
                }
            }
        }
        const QScreen* screen = form_ ? form_->screen() : QGuiApplication::primaryScreen();
        if (!screen)
            return;
        // A hidden or destroyed form counts as an empty rectangle at the origin.
        const QRect form = form_ && form_->isVisible() ? form_->frameGeometry() : QRect();
        // The window's frame: what the system adds around its contents.
        const QSize frame = window_.frameGeometry().size() - window_.size();
        const QSize minimum = window_.minimumSizeHint().expandedTo(QSize(320, 200)) + frame;
        const QRect r =
            PlaceBeside(form, window_.size() + frame, minimum, screen->availableGeometry());
        // PlaceBeside worked with the frame included, while resize() takes the contents alone.
        window_.resize(r.size() - frame);
        window_.move(r.topLeft());
    }

    void save() {
        QSettings settings;
        // pos() counts the frame and size() does not. This is the pair that move() and resize()
        // take, so restoring it doesn't shift the window.
        settings.setValue(key_ + QStringLiteral("/geometry"), QRect(window_.pos(), window_.size()));
    }

    QWidget& window_;
    QPointer<const QWidget> form_;
    QString key_;
    bool placed_ = false;
};

} // namespace

void KeepBeside(QWidget& window, const QWidget& form, const QString& key) {
    // The window is the Keeper's parent and deletes it, so no pointer is kept here.
    new Keeper(window, form, key);
}

} // namespace kt5830
