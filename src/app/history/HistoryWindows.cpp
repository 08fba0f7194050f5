// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/history/HistoryWindows.h"

#include "history/FileHeader.h"

#include "app/Messenger.h"
#include <QDateTime>
#include <QDir>
#include <QFileDialog>

#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>

namespace kt5830 {

// Small helpers for a window that can pause, report a failure and save to a file. AskSavePath() is
// the one that ties others together: it uses FilterExtension() both to propose a name and to
// complete the one chosen.
void ShowPaused(QPushButton* pause, bool paused) {
    if (pause->isChecked() != paused)
        pause->setChecked(paused); // comes back to the window through toggled()
    // Set even when the checked state already matched, so the caption is right on the first call
    // too.
    pause->setText(paused ? QStringLiteral("继续") : QStringLiteral("暂停"));
}

void ShowFailure(QWidget* window, const QString& error, const QString& name) {
    auto* box = new QMessageBox(QMessageBox::Warning, window->windowTitle(), Wrappable(error),
                                QMessageBox::Ok, window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(name);
    box->open();
}

QString FilterExtension(const QString& filter) {
    const qsizetype star = filter.indexOf(QStringLiteral("(*."));
    if (star < 0)
        return QString();
    // Stops at the first space or bracket, so "(*.png *.jpg)" yields "png". With neither, the rest
    // of the filter is taken.
    const qsizetype end = filter.indexOf(QRegularExpression(QStringLiteral("[ )]")), star + 3);
    return filter.mid(star + 3, end < 0 ? -1 : end - star - 3);
}

QString AskSavePath(QWidget* window, const QString& title, const QString& stem,
                    const QStringList& types, bool appending) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString proposed = QDir(folder).filePath(ProposedFileName(
        stem, FilterExtension(types.value(0)), QDateTime::currentMSecsSinceEpoch()));
    // The dialog overwrites this with the filter the user picked, so the extension added below
    // follows that choice and not the first type.
    QString chosen = types.value(0);
    const QString path = QFileDialog::getSaveFileName(
        window, title, proposed, types.join(QStringLiteral(";;")), &chosen,
        appending ? QFileDialog::DontConfirmOverwrite : QFileDialog::Options());
    return WithExtension(path, FilterExtension(chosen));
}

} // namespace kt5830
