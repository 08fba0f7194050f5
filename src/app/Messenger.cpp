#include "app/Messenger.h"

#include <QMessageBox>

const char* const AppTitle = "KT5830灯路控制器工具软件";

void BoxMessenger::present(const Message& message) {
    QMessageBox box(message.warning ? QMessageBox::Warning : QMessageBox::NoIcon,
                    message.caption.isEmpty() ? QString::fromUtf8(AppTitle) : message.caption,
                    message.text, QMessageBox::Ok, parent_);
    if (!message.detail.isEmpty())
        box.setInformativeText(message.detail);
    box.exec();
}
