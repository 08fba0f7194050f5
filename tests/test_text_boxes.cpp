// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a text box only when the write would change something must look,
// afterwards, exactly like the plain write it stands for: the same text,
// cursor, selection, modified flag, undo and redo, and scroll position.

#include "app/TextBoxes.h"
#include "app/TextPaintCache.h"

#include <QtTest>

using namespace kt5830;

namespace {

// The state of a box before the write. A line edit has no scroll bars, so Scrolled is the same as
// AsWritten there.
enum class Before { AsWritten, Selected, CursorMoved, Modified, Edited, Scrolled, Focused };

// What a write may disturb in a line edit. The defaulted comparison covers each field, so a field
// added here has to be filled in stateOf() as well.
struct LineState {
    QString text;
    int cursor;
    bool selected, modified, undo, redo;
    bool operator==(const LineState&) const = default;
};

LineState stateOf(const QLineEdit& box) {
    return {box.text(),       box.cursorPosition(),  box.hasSelectedText(),
            box.isModified(), box.isUndoAvailable(), box.isRedoAvailable()};
}

// The same for the multi-line box, with both scroll positions added because setting the text may
// move them.
struct PlainState {
    QString text;
    int cursor;
    bool selected, modified, undo, redo;
    int vscroll, hscroll;
    bool operator==(const PlainState&) const = default;
};

PlainState stateOf(const QPlainTextEdit& box) {
    const QTextDocument* doc = box.document();
    return {box.toPlainText(),
            box.textCursor().position(),
            box.textCursor().hasSelection(),
            doc->isModified(),
            doc->isUndoAvailable(),
            doc->isRedoAvailable(),
            box.verticalScrollBar()->value(),
            box.horizontalScrollBar()->value()};
}

// Shows the window active, with the focus on a box the test does not write.
void show(QWidget& window, QWidget& elsewhere) {
    window.show();
    window.activateWindow();
    // A widget gets the keyboard focus only in an active window, so the wait comes before
    // setFocus().
    QVERIFY(QTest::qWaitForWindowActive(&window));
    elsewhere.setFocus();
}

void prepare(QLineEdit& box, const QString& text, Before before) {
    box.setText(text);
    switch (before) {
    case Before::AsWritten:
    case Before::Scrolled:
        break;
    case Before::Selected:
        box.setSelection(text.size() - 3, 3); // the cursor stays at the end
        break;
    case Before::CursorMoved:
        box.setCursorPosition(2);
        break;
    case Before::Modified:
        box.setModified(true);
        break;
    case Before::Edited:
        // setText() has cleared the undo history, and typing one character and deleting it builds
        // a new one. The edit also sets the modified flag, which is reset so that this row differs
        // by its history alone.
        box.end(false);
        box.insert(QStringLiteral("x"));
        box.backspace(); // the same text again, but with undo history
        box.setModified(false);
        break;
    case Before::Focused:
        box.setFocus();
        break;
    }
}

void prepare(QPlainTextEdit& box, const QString& text, Before before) {
    box.setPlainText(text);
    // This is a copy of the box's cursor: moving it shows in the box only after setTextCursor().
    // The Edited case needs no such call because its insertions go straight into the document.
    QTextCursor cursor = box.textCursor();
    switch (before) {
    case Before::AsWritten:
        break;
    case Before::Selected:
        cursor.setPosition(3);
        cursor.setPosition(0, QTextCursor::KeepAnchor); // the cursor at the start
        box.setTextCursor(cursor);
        break;
    case Before::CursorMoved:
        cursor.setPosition(2);
        box.setTextCursor(cursor);
        break;
    case Before::Modified:
        box.document()->setModified(true);
        break;
    case Before::Edited:
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QStringLiteral("x"));
        cursor.deletePreviousChar();
        box.document()->setModified(false);
        break;
    case Before::Scrolled:
        box.verticalScrollBar()->setValue(box.verticalScrollBar()->maximum());
        break;
    case Before::Focused:
        box.setFocus();
        break;
    }
    // Makes sure the box really scrolls; if the text fitted, the row would silently repeat
    // AsWritten.
    if (before == Before::Scrolled)
        QVERIFY(box.verticalScrollBar()->value() > 0);
}

// Brings both boxes to the same state, writes one through the helper and the
// other plainly, and compares them afterwards.
template <class Box>
void writeBoth(Box& helper, Box& plain, Before before, const QString& written,
               void (*write)(Box*, const QString&), void (Box::*plainWrite)(const QString&)) {
    // Has to equal the long reply in the data table, or the "same text" rows would write a new
    // text and miss the case where the helper has nothing to change.
    const QString shown =
        QStringLiteral(" 01 03 10 09 C4 00 64 00 1E 00 00 25 80 00 00 00 00 00 00");
    prepare(helper, shown, before);
    write(&helper, written);
    // The second box is prepared after the first is written, not together with it: just one widget
    // can hold the focus, so preparing both first would leave the helper writing an unfocused box
    // in the Focused row.
    prepare(plain, shown, before);
    (plain.*plainWrite)(written);
    QCOMPARE(stateOf(helper), stateOf(plain));
}

// Focus and Inactive cannot be applied to two boxes side by side, so apply() ignores them and
// keptPixels() brings them about itself.
enum class Change {
    Nothing,
    Text,
    Focus,
    Selection,
    Scroll,
    Colour,
    Font,
    Size,
    Disabled,
    Inactive
};

// What a change does to a box; the same to both boxes of the test.
void apply(QPlainTextEdit& box, Change change) {
    switch (change) {
    case Change::Nothing:
    case Change::Focus:
    case Change::Inactive:
        break;
    case Change::Text:
        box.setPlainText(QStringLiteral(" 01 03 0A 09 C4 00 64 00 1E 00 00 25 80 00 A9"));
        break;
    case Change::Selection:
        box.selectAll();
        break;
    case Change::Scroll:
        box.verticalScrollBar()->setValue(box.verticalScrollBar()->maximum());
        break;
    case Change::Colour: {
        QPalette palette = box.palette();
        palette.setColor(QPalette::Text, Qt::red);
        box.setPalette(palette);
        break;
    }
    case Change::Font: {
        QFont font = box.font();
        // pixelSize() is -1 for a font given in points, in which case 16 is used; a 13 pixel font
        // becomes 17.
        font.setPixelSize(font.pixelSize() > 0 ? font.pixelSize() + 4 : 16);
        box.setFont(font);
        break;
    }
    case Change::Size:
        box.resize(box.width() - 10, box.height());
        break;
    case Change::Disabled:
        box.setEnabled(false);
        break;
    }
}

// Repaints at once, lets pending events run, then renders the viewport into an image. Taking the
// viewport instead of the box leaves the frame and scroll bars out of the comparison.
QImage painted(QPlainTextEdit& box) {
    box.viewport()->repaint();
    QCoreApplication::processEvents();
    return box.viewport()->grab().toImage();
}

} // namespace

// QTest::addColumn and QFETCH go through Qt's meta types, so an enum used as a column is declared
// as one.
Q_DECLARE_METATYPE(Before)
Q_DECLARE_METATYPE(Change)

class TestTextBoxes : public QObject {
    Q_OBJECT
private slots:
    // Qt Test does not run slots ending in _data as tests; it calls the one named after the test.
    // The two tests therefore forward to this shared table.
    void sameTextAsPlainWrite_data();
    void lineEdit();
    void lineEdit_data() { sameTextAsPlainWrite_data(); }
    void plainTextEdit();
    void plainTextEdit_data() { sameTextAsPlainWrite_data(); }
    void keptPixels_data();
    void keptPixels();
};

void TestTextBoxes::sameTextAsPlainWrite_data() {
    QTest::addColumn<Before>("before");
    QTest::addColumn<QString>("written");
    // A reply long enough to scroll the small traffic box.
    const QString reply =
        QStringLiteral(" 01 03 10 09 C4 00 64 00 1E 00 00 25 80 00 00 00 00 00 00");
    const QString other = QStringLiteral(" 01 83 02 C0 F1");
    // Each text meets each of the seven states, which gives fourteen rows for each kind of box.
    for (const QString& written : {reply, other}) {
        const char* kind = written == reply ? "same text" : "new text";
        QTest::addRow("%s: as written", kind) << Before::AsWritten << written;
        QTest::addRow("%s: selection", kind) << Before::Selected << written;
        QTest::addRow("%s: cursor moved", kind) << Before::CursorMoved << written;
        QTest::addRow("%s: modified", kind) << Before::Modified << written;
        QTest::addRow("%s: undo history", kind) << Before::Edited << written;
        QTest::addRow("%s: scrolled", kind) << Before::Scrolled << written;
        QTest::addRow("%s: focused", kind) << Before::Focused << written;
    }
}

void TestTextBoxes::lineEdit() {
    QFETCH(Before, before);
    QFETCH(QString, written);
    QWidget window;
    QLineEdit helper(&window), plain(&window), elsewhere(&window);
    show(window, elsewhere);
    // ShowText and setText are passed as pointers, so the same steps serve both kinds of box; the
    // box type is deduced from the arguments.
    writeBoth(helper, plain, before, written, ShowText, &QLineEdit::setText);
}

void TestTextBoxes::plainTextEdit() {
    QFETCH(Before, before);
    QFETCH(QString, written);
    QWidget window;
    QPlainTextEdit helper(&window), plain(&window);
    for (QPlainTextEdit* box : {&helper, &plain})
        box->setFixedSize(60, 30); // small enough to scroll
    // The boxes are 30 high and start at 0, 40 and 80, so none covers another.
    plain.move(0, 40);
    QLineEdit elsewhere(&window);
    elsewhere.move(0, 80);
    show(window, elsewhere);
    writeBoth(helper, plain, before, written, ShowPlainText, &QPlainTextEdit::setPlainText);
}

void TestTextBoxes::keptPixels_data() {
    QTest::addColumn<Change>("change");
    QTest::newRow("nothing changed") << Change::Nothing;
    QTest::newRow("another text") << Change::Text;
    QTest::newRow("focused, cursor shown") << Change::Focus;
    QTest::newRow("all selected") << Change::Selection;
    QTest::newRow("scrolled") << Change::Scroll;
    QTest::newRow("text colour") << Change::Colour;
    QTest::newRow("font") << Change::Font;
    QTest::newRow("narrower") << Change::Size;
    QTest::newRow("disabled") << Change::Disabled;
    QTest::newRow("window inactive") << Change::Inactive;
}

// A box whose pixels are kept looks, after each change of what it shows or
// how, exactly like the same box painting itself.
void TestTextBoxes::keptPixels() {
    QFETCH(Change, change);
    QApplication::setCursorFlashTime(0); // a cursor, when shown, stays on
    QWidget window;
    QPlainTextEdit kept(&window), plain(&window);
    QLineEdit elsewhere(&window);
    new TextPaintCache(&kept);
    const QString reply = QStringLiteral(" 01 03 0A 09 C4 00 64 00 1E 00 00 25 80 00 A8 01 03");
    int x = 0;
    for (QPlainTextEdit* box : {&kept, &plain}) {
        box->setGeometry(x, 0, 121, 37);
        // The boxes are 121 wide and start at 0 and 130, equal in size and without overlap.
        x += 130;
        box->setPlainText(reply);
    }
    elsewhere.setGeometry(0, 50, 60, 20);
    show(window, elsewhere);
    // Painted twice in the same state, the kept box shows its kept pixels.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(painted(kept), painted(plain));

    // Declared outside the condition so that it stays open and active until the last comparison;
    // closed earlier, it could hand the activation back to the first window.
    QWidget other;
    if (change == Change::Inactive) {
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
    }
    apply(kept, change);
    apply(plain, change);
    if (change == Change::Focus) {
        // Only one box can have the focus at a time, so the image of the first is stored before
        // the second takes it over.
        kept.setFocus();
        const QImage focused = painted(kept);
        plain.setFocus();
        QCOMPARE(focused, painted(plain));
        // Both boxes are unfocused again from here, so the comparisons below also show that the
        // cursor does not linger in kept pixels.
        elsewhere.setFocus();
    }
    // Repeated so that pictures taken after the first painting in the new state, when pixels may
    // have been kept anew, are compared as well.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(painted(kept), painted(plain));
}

QTEST_MAIN(TestTextBoxes)
#include "test_text_boxes.moc"
