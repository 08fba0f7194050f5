// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <vector>

class QPlainTextEdit;
class QTextDocument;
class QWidget;

namespace kt5830 {

// Writes a traffic box's whole text, as setPlainText() does, without building
// the text anew when it was shown a moment ago: the box keeps a few
// documents, each laid out once for its text, and shows the one that holds
// the text. A poll cycle empties the received-bytes box at the request and,
// from a steady controller, fills it with the same reply again. A box being
// edited, scrolled or holding a selection is written as before.
class TrafficDocuments : public QObject {
public:
    explicit TrafficDocuments(QPlainTextEdit* box);
    ~TrafficDocuments() override;

    void show(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Kept {
        QTextDocument* doc;
        QString text;
        int revision;
        int width; // the box's width it was laid out at; -1: by the box
    };
    QTextDocument* make();
    bool asIfJustSet() const;
    void swapIn(Kept& kept);
    void layOut(Kept& kept);
    void forgetAll();

    QPlainTextEdit* box_;
    QWidget* viewport_; // the box's, taken once
    std::unique_ptr<QPlainTextEdit> layoutOwner_;
    QTextDocument* spare_ = nullptr; // the layout owner's when it lays out none
    std::vector<Kept> kept_;         // the most recently shown first
};

} // namespace kt5830
