#include "app/history/HistoryWindows.h"

#include "app/Messenger.h"

#include <QMessageBox>
#include <QPushButton>

void ShowPaused(QPushButton* pause, bool paused) {
    if (pause->isChecked() != paused)
        pause->setChecked(paused); // comes back to the window through toggled()
    pause->setText(paused ? QStringLiteral("继续") : QStringLiteral("暂停"));
}

void ShowFailure(QWidget* window, const QString& error, const QString& name) {
    auto* box = new QMessageBox(QMessageBox::Warning, window->windowTitle(), Wrappable(error),
                                QMessageBox::Ok, window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(name);
    box->open();
}
