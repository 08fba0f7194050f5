// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MainWindow.h"

#include "app/AppIcon.h"
#include "app/CompactStyle.h"
#include "app/InputGuards.h"
#include "app/TextPaintCache.h"
#include "app/TrafficDocuments.h"

#include "serial/PortMap.h"
#include "serial/SystemComm.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <functional>
#include <utility>

namespace kt5830 {

namespace {

CommControl& commOrOwn(CommControl* given, std::unique_ptr<CommControl>& own) {
    if (!given)
        own = MakeSystemComm();
    return given ? *given : *own;
}

// Fills a widget's ground with the given brush.
void FillGround(QWidget* widget, const QBrush& ground) {
    QPalette palette = widget->palette();
    palette.setBrush(QPalette::Window, ground);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// The form's grey is its own ground only: the controls on it keep the
// desktop's colours for their faces, frames and grounds, and follow them when
// they change (Qt tells the windows, which pass the change on).
class DesktopColours : public QObject {
public:
    explicit DesktopColours(QWidget* form) : QObject(form), form_(form) {
        form->installEventFilter(this);
        apply();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ApplicationPaletteChange)
            apply();
        return false;
    }

private:
    void apply() {
        for (QWidget* control : form_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            const QPalette desktop = QApplication::palette(control);
            QPalette palette = control->palette();
            for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
                for (const auto role : {QPalette::Window, QPalette::Button})
                    palette.setBrush(group, role, desktop.brush(group, role));
            }
            control->setPalette(palette);
        }
    }

    QWidget* form_;
};

// Paints the ground a widget stands on (the window's, through parents that
// do not fill theirs) before the widget paints, for a widget that would leave
// a few pixels unpainted: as an opaque widget, its parents are not repainted
// with it.
class PaintedOnGround : public QObject {
public:
    PaintedOnGround(QWidget* widget, QWidget* ground) : QObject(widget), ground_(ground) {
        widget->setAttribute(Qt::WA_OpaquePaintEvent);
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::Paint && type != QEvent::Polish && type != QEvent::Show &&
            type != QEvent::StyleChange)
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (type == QEvent::Paint) {
            QPainter painter(widget);
            painter.fillRect(static_cast<QPaintEvent*>(event)->rect(),
                             ground_->palette().brush(ground_->backgroundRole()));
        }
        // Polishing the widget (at the show, at a change of style) can take
        // the attribute away: put back by the next paint at the latest.
        widget->setAttribute(Qt::WA_OpaquePaintEvent);
        return false;
    }

private:
    QWidget* ground_;
};

// Runs an action each time a widget is about to show.
class ShowWatcher : public QObject {
public:
    ShowWatcher(QObject* watched, std::function<void()> action)
        : QObject(watched), action_(std::move(action)) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show)
            action_();
        return false;
    }

private:
    std::function<void()> action_;
};

} // namespace

frmMain::frmMain(CommControl* comm, Messenger* messenger, QWidget* parent)
    : QWidget(parent), MSComm1(commOrOwn(comm, ownComm_)),
      messages(messenger ? *messenger : *(ownMessenger_ = std::make_unique<BoxMessenger>(this))),
      session(MSComm1), state(session.state), Timer2(session.timer()) {
    ui.setupUi(this);
    // The five lists take typed text. Their text fields are given here, once
    // the form has written their entries: a list made editable before that
    // would have each entry written through its completer and its popup.
    // Fields that come with a completer (one over no entries, taken away
    // below) spare each list building one over its entries.
    auto* noCompletion = new QCompleter(this);
    for (QComboBox* combo : {ui.Combo1, ui.Combo2, ui.Combo3, ui.Combo4, ui.Combo5}) {
        auto* field = new QLineEdit(combo);
        field->setPalette(combo->palette());
        field->setCompleter(noCompletion);
        combo->setLineEdit(field);
    }
    new DesktopColours(this);
    // The group boxes' line and title are the form's own: under an
    // application that runs another style (the tests), they keep them.
    if (!dynamic_cast<CompactStyle*>(QApplication::style())) {
        auto* boxes = new CompactStyle;
        boxes->setParent(this);
        for (QGroupBox* box : findChildren<QGroupBox*>())
            box->setStyle(boxes);
    }
    // Minimize and close, no maximize; the controls keep their places whatever the size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowIcon(AppIcon());

    txtValue = {ui.txtValue_0, ui.txtValue_1, ui.txtValue_2, ui.txtValue_3,
                ui.txtValue_4, ui.txtValue_5, ui.txtValue_6, ui.txtValue_7};
    cmdSet = {ui.cmdSet_0, ui.cmdSet_1, ui.cmdSet_2, ui.cmdSet_3, ui.cmdSet_4, ui.cmdSet_5};
    txtSetID = {ui.txtSetID_0, ui.txtSetID_1};
    lamp = std::make_unique<StatusLamp>(ui.imgConnected, ui.ImgYellow, ui.imgNotConnected);

    // The traffic boxes are small for their hex text: a smaller face and no
    // margin show a whole request on one line and a register reply on two.
    for (QPlainTextEdit* traffic : {ui.txtCommand, ui.txtState}) {
        QFont small = traffic->font();
        small.setPixelSize(10);
        traffic->setFont(small);
        traffic->document()->setDocumentMargin(1);
        new TextPaintCache(traffic);
    }
    // Their texts are written through documents kept per text (made with the
    // face and margin above).
    sentText = new TrafficDocuments(ui.txtCommand);
    receivedText = new TrafficDocuments(ui.txtState);
    // The counters change at every poll cycle. Transparent, each change
    // would repaint the group box behind them; filling their ground with the
    // window's grey looks the same and repaints only the label. The slash
    // between them lies over the first counter's last column, which never
    // holds a digit: filled too, it lets that counter be repainted alone.
    for (QWidget* counter :
         std::initializer_list<QWidget*>{ui.lblErrCounter, ui.Line1_0, ui.lblCounter})
        FillGround(counter, palette().brush(QPalette::Window));
    for (QLabel* counter : {ui.lblErrCounter, ui.lblCounter})
        new DigitPainter(counter);
    // A line edit paints all of itself but the corners its frame rounds off.
    // Those filled with the window's grey beforehand, a value written or a
    // cursor blinking repaints the box alone, not the group box around it.
    for (QLineEdit* edit : findChildren<QLineEdit*>()) {
        if (qobject_cast<QGroupBox*>(edit->parentWidget()))
            new PaintedOnGround(edit, this);
    }
    // Fonts a form file cannot give in half points.
    QFont unit0(QStringLiteral("PMingLiU-ExtB"));
    unit0.setPointSizeF(10.5);
    ui.lblDanWei_0->setFont(unit0);
    QFont unit3(QStringLiteral("Proxy 1"));
    unit3.setPointSizeF(10.5);
    ui.lblDanWei_3->setFont(unit3);

    // Typing into a list's text field selects nothing and runs no handler.
    // Qt would otherwise select a typed entry on Enter or on leaving the field.
    for (QComboBox* combo : {ui.Combo1, ui.Combo2, ui.Combo3, ui.Combo4, ui.Combo5}) {
        combo->setCompleter(nullptr);
        disconnect(combo->lineEdit(), &QLineEdit::editingFinished, combo, nullptr);
    }
    delete noCompletion;
    // Scrolling past a list changes nothing: selecting a port or a baud rate
    // by accident would close the open port or change its speed.
    for (QComboBox* combo : {ui.Combo1, ui.Combo2, ui.Combo3, ui.Combo4, ui.Combo5})
        WheelOnlyWhenFocused(combo);
    // The port tooltips are read when first asked for after start-up or a
    // port selection, and anew each time the list opens: adapters come and go
    // while the tool runs.
    deferPortTooltips();
    new ShowWatcher(ui.Combo1->view()->window(), [this] { refreshPortTooltips(); });

    // The address frame is disabled, so nothing in it takes input; but each
    // control in it looks as its own state says: only those disabled
    // themselves (cmdChangeID, Label2(13)) are greyed.
    for (QWidget* control : ui.Frame12->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!control->testAttribute(Qt::WA_ForceDisabled))
            DrawInOwnColours(control);
    }
    for (QLineEdit* box : txtSetID)
        ReadOnlyToAssistiveTechnology(box);

    connect(ui.Combo1, &QComboBox::activated, this, [this] { Combo1_Click(); });
    connect(ui.Combo2, &QComboBox::activated, this, [this] { Combo2_Click(); });
    connect(ui.cmdCom, &QPushButton::clicked, this, [this] { cmdCom_Click(); });
    connect(ui.Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(ui.comDoOnce, &QPushButton::clicked, this, [this] { comDoOnce_Click(); });
    connect(ui.cmdOneM, &QPushButton::clicked, this, [this] { cmdOneM_Click(); });
    connect(ui.cmdStopOnce, &QPushButton::clicked, this, [this] { cmdStopOnce_Click(); });
    for (int i = 0; i < 6; ++i)
        connect(cmdSet[i], &QPushButton::clicked, this, [this, i] { cmdSet_Click(i); });
    connect(ui.cmdReadAdd, &QPushButton::clicked, this, [this] { cmdReadAdd_Click(); });
    connect(ui.cmdChangeID, &QPushButton::clicked, this, [this] { cmdChangeID_Click(); });
    // The session reads the boxes when it runs a tick or decodes a reply,
    // and holds ticks back while a box is open; the window renders it.
    session.setTextSource([this] { return queryTexts(); });
    std::array<QString, 8> initial;
    for (std::size_t i = 0; i < txtValue.size(); ++i)
        initial[i] = txtValue[i]->text();
    session.setInitialValues(initial);
    session.setTickHold([this] { return messages.isOpen(); });
    connect(&session, &QuerySession::ticked, this, &frmMain::showTick);
    connect(&session, &QuerySession::queried, this, &frmMain::showQuery);
    connect(&session, &QuerySession::commHandled, this, &frmMain::MSComm1_OnComm);

    // Keys for the three query buttons, window-wide so that they work from
    // whichever box has the focus. A key presses its button, so it runs the
    // button's handler exactly when a click would. The captions stay as
    // drawn; the tooltips name the keys.
    const struct {
        QPushButton* button;
        QList<Qt::Key> keys;
        const char* tip;
    } keyed[] = {
        {ui.comDoOnce, {Qt::Key_F5}, "单次读取（F5）"},
        {ui.cmdOneM, {Qt::Key_F6}, "按定时时长循环读取（F6）"},
        {ui.cmdStopOnce, {Qt::Key_F7, Qt::Key_Escape}, "停止循环读取（F7 或 Esc）"},
    };
    for (const auto& k : keyed) {
        k.button->setToolTip(QString::fromUtf8(k.tip));
        for (Qt::Key key : k.keys)
            new QShortcut(QKeySequence(key), this, k.button, &QPushButton::click);
    }

    // The fixed received-bytes box shows some 15 to 18 bytes, depending on
    // the face: the last ones of an eight-register reply (21 bytes), the CRC
    // among them, lie below it. Its tooltip holds the whole text, as does the
    // request box's.
    for (QPlainTextEdit* traffic : {ui.txtCommand, ui.txtState}) {
        connect(traffic, &QPlainTextEdit::textChanged, traffic,
                [traffic] { traffic->setToolTip(traffic->toPlainText()); });
    }

    ui.txtFunID->setFocus();
}

frmMain::~frmMain() = default;

void frmMain::complain(const QString& text) {
    messages.show(Message{text, QString(), false, QString()});
}

} // namespace kt5830
